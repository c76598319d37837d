// vorlat-apply <archive> "text": prints the best output of the archive's first
// grammar over the text. Errors are one line on stderr and exit code 1 (2 for a
// wrong command line).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "vorlat/FstOperations.h"
#include "tool-support/ToolMain.h"

static int toolMain(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: vorlat-apply <archive> \"text\"\n";
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::cerr << "vorlat-apply: cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
  const vorlat::FstPtr grammar = vorlat::loadFstFromFarBlob(bytes.data(), bytes.size());
  const vorlat::FstPtr lattice = vorlat::composeString(argv[2], *grammar, 0);
  if (vorlat::countStates(*lattice) == 0) {
    std::cerr << "vorlat-apply: the grammar has no path for the text\n";
    return 1;
  }
  std::cout << vorlat::fstToString(*vorlat::shortestPath(*lattice)) << "\n";
  return 0;
}

int main(int argc, char** argv) {
  return NIVRA::Tools::runTool("vorlat-apply", [&] { return toolMain(argc, argv); });
}
