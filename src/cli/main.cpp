// kolvane-cli: Kolvane without a window.
#include <cstdio>
#include <cstring>
#include <string>

namespace {

void Usage(FILE* out) {
  std::fputs(
      "usage: kolvane-cli COMMAND [ARGS...]\n"
      "commands:\n"
      "  help        this text\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "help") == 0 || std::strcmp(argv[1], "--help") == 0) {
    Usage(stdout);
    return argc < 2 ? 2 : 0;
  }
  std::fprintf(stderr, "kolvane-cli: unknown command '%s'\n", argv[1]);
  Usage(stderr);
  return 2;
}
