// vantrels-dos-image: makes the DOS program's image from its linked flat binary.
//
//   vantrels-dos-image PROGRAM.BIN IMAGE.BIN SOURCE.CPP
//
// writes the image (exactly STUB_IMAGE_SIZE bytes) to IMAGE.BIN and, for the builder,
// a C++ source that defines it as vantrels::builder::DOS_STUB_IMAGE. It prints what
// each part takes; a program whose image would not fit is refused, with the figures.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dos/layout.h"
#include "tools/dos_image/dos_image.h"

namespace {

using vantrels::dos_image::Bytes;

bool ReadWhole(const char* path, Bytes* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteWhole(const char* path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

std::string Source(const Bytes& image) {
  std::string text =
      "// Made by vantrels-dos-image from the DOS program; not to be edited.\n"
      "#include <cstdint>\n\n"
      "namespace vantrels::builder {\n\n"
      "extern const uint8_t DOS_STUB_IMAGE[" + std::to_string(image.size()) + "];\n"
      "const uint8_t DOS_STUB_IMAGE[" + std::to_string(image.size()) + "] = {";
  for (size_t i = 0; i < image.size(); ++i) {
    if (i % 16 == 0) text += "\n   ";
    text += ' ';
    text += std::to_string(image[i]);
    text += ',';
  }
  text += "\n};\n\n}  // namespace vantrels::builder\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: vantrels-dos-image PROGRAM.BIN IMAGE.BIN SOURCE.CPP\n");
    return 2;
  }
  Bytes flat;
  if (!ReadWhole(argv[1], &flat)) {
    std::fprintf(stderr, "vantrels-dos-image: cannot read %s\n", argv[1]);
    return 1;
  }
  Bytes image;
  Bytes memory;
  std::string problem;
  vantrels::dos_image::Layout layout;
  if (!vantrels::dos_image::BuildImage(flat, &image, &problem) ||
      !vantrels::dos_image::LoadImage(image, &memory, &layout, &problem)) {
    std::fprintf(stderr, "vantrels-dos-image: %s\n", problem.c_str());
    return 1;
  }
  // The parts, in the order they lie in the image.
  const size_t raw = layout.packedStart - vantrels::IMAGE_START;
  const size_t loop = vantrels::dos_image::CheckLoopStart(image);
  const size_t startupEnd = layout.startupEnd - vantrels::IMAGE_START;
  std::printf("vantrels-dos-image: raw part %zu bytes (%zu unchecked before they run: the "
              "start-up check's jump and loop), %zu bytes packed into %zu, %zu bytes of "
              "zeros: image %zu bytes, %zu of them used\n",
              raw, 2 + (startupEnd - loop), flat.size() - raw, size_t{layout.packedLength},
              image.size() - raw - layout.packedLength, image.size(),
              raw + layout.packedLength);
  const std::string bytes(image.begin(), image.end());
  if (!WriteWhole(argv[2], bytes) || !WriteWhole(argv[3], Source(image))) {
    std::fprintf(stderr, "vantrels-dos-image: cannot write the output\n");
    return 1;
  }
  return 0;
}
