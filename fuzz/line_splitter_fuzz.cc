// Any byte stream, split at any block boundaries, gives the same lines as
// reading it whole; and the lines joined by line feeds give the input back.
// The first two input bytes choose the block sizes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "line_splitter.h"

namespace {

struct Lines {
  std::vector<std::string> lines;
  std::string current;
  void whole_line(std::string_view line) {
    if (!current.empty()) std::abort();
    lines.emplace_back(line);
  }
  void line_bytes(std::string_view piece) {
    if (piece.empty()) std::abort();
    current.append(piece);
  }
  void line_end() {
    lines.push_back(current);
    current.clear();
  }
};

std::vector<std::string> split(std::string_view input, std::uint32_t seed) {
  LineSplitter splitter;
  Lines sink;
  while (!input.empty()) {
    seed = seed * 1103515245u + 12345u;
    std::size_t block = 1 + (seed >> 16) % 37;
    splitter.feed(input.substr(0, block), sink);
    input.remove_prefix(std::min(block, input.size()));
  }
  splitter.finish(sink);
  if (!sink.current.empty()) std::abort();
  return sink.lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::uint32_t seed = data[0] | (data[1] << 8);
  std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);

  Lines whole;
  LineSplitter splitter;
  splitter.feed(input, whole);
  splitter.finish(whole);
  if (split(input, seed) != whole.lines) std::abort();

  std::string joined;
  for (std::size_t i = 0; i < whole.lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += whole.lines[i];
  }
  bool ends_with_feed = !input.empty() && input.back() == '\n';
  if (joined + (ends_with_feed ? "\n" : "") != input) std::abort();
  return 0;
}
