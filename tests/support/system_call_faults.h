// Faults below the host platform: while a SystemCallFaults lives, every entry of the
// host platform's system-call table (platform/host_system_calls.h) is a wrapper that
// counts its calls and makes the planned ones go wrong; the system's functions do the
// rest. One at a time in a process (the table is the process's one).
//
// FaultyDos (faulty_dos.h) fails whole DOS services above the host platform; this
// fails the system calls that the host platform makes, so that its own handling of
// failures, partial reads and writes and a full disk is what is tested.
#ifndef VANTRELS_TESTS_SUPPORT_SYSTEM_CALL_FAULTS_H
#define VANTRELS_TESTS_SUPPORT_SYSTEM_CALL_FAULTS_H

#include <errno.h>

#include <cstddef>
#include <cstdint>
#include <ostream>

#include "platform/host/host_system_calls.h"

namespace vantrels::testing {

// The entries of the table, in its order.
enum class SystemCall : uint8_t {
  Openat, Openat2, Close, Read, Write, Lseek, Fstatat, Fstat, Mkdirat, Ftruncate, Futimens,
  Fcntl, Poll, Isatty, Tcflush,
};
inline constexpr size_t SYSTEM_CALL_KINDS = 15;
const char* SystemCallName(SystemCall call);

// How a planned call goes wrong.
enum class CallFault : uint8_t {
  Fail,              // -1 with the plan's error number, nothing done; a close releases
                     // the descriptor all the same, as Linux does
  Short,             // read, write: half the bytes asked for (at least one) and that count
  Zero,              // read, write: 0, nothing done (a read seems to meet the file's end)
  NoSpaceAfterPart,  // write: half the bytes written and that count, then the next write
                     // fails with ENOSPC (onwards: every later one does)
  Interrupted,       // read, write, close: -1 with EINTR, as when a signal comes first;
                     // nothing done, but a close releases the descriptor, as Linux does
};
const char* CallFaultName(CallFault fault);
// The faults that make sense for a kind of call: every one but NoSpaceAfterPart for a
// read, all for a write, Fail and Interrupted for a close, Fail for the others.
bool FaultApplies(SystemCall call, CallFault fault);

struct CallPlan {
  SystemCall call = SystemCall::Read;
  int first = 0;         // the first call that goes wrong, counted from 1; 0: none
  bool onwards = false;  // every call of the kind from `first` on, else that one only
  CallFault fault = CallFault::Fail;
  int error = EIO;       // for Fail
};
void PrintTo(const CallPlan& plan, std::ostream* os);

// What the wrappers saw. It may live in memory shared with a parent process, which
// then reads it after the child that ran the calls has ended.
struct CallRecord {
  int calls[SYSTEM_CALL_KINDS] = {};  // by SystemCall, faulted ones included
  int faulted = 0;                    // calls that went wrong as planned
  // Faulted writes to standard output outside [contentBegin, contentEnd): messages
  // that did not get out whole. The range is the output buffer's, set by the test.
  int lostMessages = 0;
  const uint8_t* contentBegin = nullptr;
  const uint8_t* contentEnd = nullptr;

  int Calls(SystemCall call) const { return calls[static_cast<size_t>(call)]; }
};

class SystemCallFaults {
 public:
  // Puts the wrappers in the table; the calls of `plan` go wrong. Records into
  // `record`, or into a record of its own when none is given.
  explicit SystemCallFaults(const CallPlan& plan = {}, CallRecord* record = nullptr);
  // Puts back the table as it was.
  ~SystemCallFaults();
  SystemCallFaults(const SystemCallFaults&) = delete;
  SystemCallFaults& operator=(const SystemCallFaults&) = delete;

  const CallRecord& Record() const { return *record_; }

 private:
  HostSystemCalls saved_;
  CallRecord own_;
  CallRecord* record_;
};

}  // namespace vantrels::testing

#endif  // VANTRELS_TESTS_SUPPORT_SYSTEM_CALL_FAULTS_H
