#include "EnglishNumbers.h"

namespace itn {

namespace {

const std::vector<std::pair<std::string, std::string>> kDigits = {
    {"one", "1"}, {"two", "2"},   {"three", "3"}, {"four", "4"}, {"five", "5"},
    {"six", "6"}, {"seven", "7"}, {"eight", "8"}, {"nine", "9"}};

const std::vector<std::pair<std::string, std::string>> kTeens = {
    {"ten", "10"},      {"eleven", "11"},    {"twelve", "12"},   {"thirteen", "13"},
    {"fourteen", "14"}, {"fifteen", "15"},   {"sixteen", "16"},  {"seventeen", "17"},
    {"eighteen", "18"}, {"nineteen", "19"}};

const std::vector<std::pair<std::string, std::string>> kTens = {
    {"twenty", "2"}, {"thirty", "3"}, {"forty", "4"},  {"fifty", "5"},
    {"sixty", "6"},  {"seventy", "7"}, {"eighty", "8"}, {"ninety", "9"}};

// The last word of an ordinal and the cardinal word it stands for.
const std::vector<std::pair<std::string, std::string>> kOrdinalWords = {
    {"first", "one"},          {"second", "two"},         {"third", "three"},
    {"fourth", "four"},        {"fifth", "five"},         {"sixth", "six"},
    {"seventh", "seven"},      {"eighth", "eight"},       {"ninth", "nine"},
    {"tenth", "ten"},          {"eleventh", "eleven"},    {"twelfth", "twelve"},
    {"thirteenth", "thirteen"}, {"fourteenth", "fourteen"}, {"fifteenth", "fifteen"},
    {"sixteenth", "sixteen"},  {"seventeenth", "seventeen"}, {"eighteenth", "eighteen"},
    {"nineteenth", "nineteen"}, {"twentieth", "twenty"},  {"thirtieth", "thirty"},
    {"fortieth", "forty"},     {"fiftieth", "fifty"},     {"sixtieth", "sixty"},
    {"seventieth", "seventy"}, {"eightieth", "eighty"},   {"ninetieth", "ninety"},
    {"hundredth", "hundred"},  {"thousandth", "thousand"}, {"millionth", "million"},
    {"billionth", "billion"}};

}  // namespace

EnglishNumbers::EnglishNumbers() {
  gap = remove(" ");
  anyText = star(anyByteExcept(""));
  digit = stringMap(kDigits);
  const Rule zero = stringMap({{"zero", "0"}, {"oh", "0"}});
  digitOrZero = digit | zero;
  const Rule teen = stringMap(kTeens);
  const Rule tens = stringMap(kTens) + (gap + digit | insert("0"));
  twoDigits = optimize(digit | teen | tens);
  padded2 = optimize(insert("0") + digit | teen | tens);
  teensAndTens = optimize(teen | tens);
  digitPairs = optimize(twoDigits + plus(gap + (teensAndTens | remove("oh") + gap + insert("0") + digit)));

  // Every group of three digits is written, then the leading zeros go.
  const Rule hundreds = digit + gap + remove("hundred") +
                        (gap + optional(remove("and") + gap) + padded2 | insert("00"));
  const Rule three = optimize(hundreds | insert("0") + padded2);
  const auto group = [&](const std::string& word) {
    return gap + three + gap + remove(word) | insert("000");
  };
  const Rule nonZero = byteRange('1', '9');
  const Rule digits = byteRange('0', '9');
  const Rule high = group("billion") + group("million") + group("thousand");
  // "and" joins the last group to a higher one: one thousand and one.
  const Rule someHigh = compose(high, star(digits) + nonZero + star(digits));
  const Rule twelve = high + (gap + three | insert("000")) |
                      someHigh + gap + remove("and") + gap + three;
  // The groups read a space before each: one is put in front of the text.
  const Rule spaced = compose(insert(" ") + anyText, twelve);
  const Rule dropLeadingZeros = star(remove("0")) + nonZero + star(digits);
  // Hundreds counted past ten: twelve hundred, nineteen hundred and five (a
  // round ten of hundreds is said in thousands).
  const Rule pairHundreds = compose(teensAndTens, nonZero + nonZero) + gap + remove("hundred") +
                            (gap + optional(remove("and") + gap) + padded2 | insert("00"));
  cardinal = optimize(compose(spaced, dropLeadingZeros) | cross("zero", "0") | pairHundreds);

  const Rule lastWordAsCardinal = optional(anyText + accept(" ")) + stringMap(kOrdinalWords);
  ordinal = optimize(compose(lastWordAsCardinal, cardinal));

  const Rule century = teensAndTens;
  const Rule yearEnd = padded2 | remove("oh") + gap + insert("0") + digit | cross("hundred", "00");
  year = optimize(century + gap + yearEnd |
                  compose(cardinal, byteRange('1', '2') + digits + digits + digits));
  // One digit after the century is a number of its own: twenty five.
  const Rule pairedCentury = compose(teensAndTens, accept("1") + nonZero | accept("20"));
  pairedYear = optimize(pairedCentury + gap +
                        (teensAndTens | remove("oh") + gap + insert("0") + digit |
                         cross("hundred", "00")));
  const Rule upTo31 = byteRange('1', '9') | byteClass("12") + digits | accept("3") + byteClass("01");
  monthDay = optimize(compose(cardinal | ordinal, upTo31));
  ordinalDay = optimize(compose(ordinal, upTo31));
}

}  // namespace itn
