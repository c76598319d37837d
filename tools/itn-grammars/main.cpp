// itn-grammars <folder>: compiles the English tagger and verbaliser grammars of
// the inverse normaliser and writes them as sorted-table archives
// "tagger.far" and "verbalizer.far", with the small "numbers.far" (spoken
// cardinal numbers to digits) beside them. The same sources give the same bytes.
#include <fst/arcsort.h>
#include <fst/extensions/far/far.h>

#include <iostream>
#include <memory>
#include <string>

#include "EnglishNumbers.h"
#include "EnglishTagger.h"
#include "EnglishVerbalizer.h"
#include "tool-support/ToolMain.h"

namespace {

bool writeArchive(const std::string& path, const std::string& key, const itn::Rule& rule) {
  fst::StdVectorFst grammar = rule.fst();
  fst::ArcSort(&grammar, fst::ILabelCompare<fst::StdArc>());
  std::unique_ptr<fst::FarWriter<fst::StdArc>> writer(
      fst::FarWriter<fst::StdArc>::Create(path, fst::FarType::STTABLE));
  if (!writer || writer->Error()) return false;
  writer->Add(key, grammar);
  return !writer->Error();
}

}  // namespace

static int toolMain(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: itn-grammars <folder>\n";
    return 2;
  }
  const std::string folder = argv[1];
  const bool written =
      writeArchive(folder + "/numbers.far", "numbers", itn::EnglishNumbers().cardinal) &&
      writeArchive(folder + "/tagger.far", "tagger", itn::EnglishTagger::grammar()) &&
      writeArchive(folder + "/verbalizer.far", "verbalizer", itn::EnglishVerbalizer::grammar());
  if (!written) {
    std::cerr << "itn-grammars: cannot write the archives into " << folder << "\n";
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  return NIVRA::Tools::runTool("itn-grammars", [&] { return toolMain(argc, argv); });
}
