#include "EnglishTagger.h"

#include "EnglishNumbers.h"
#include "Units.h"

namespace itn {

namespace {

// What the tagger writes around a class and its fields.
Rule classToken(const std::string& name, const Rule& fields) {
  return insert("tokens { " + name + " { ") + fields + insert("} }");
}

Rule field(const std::string& key, const Rule& value) {
  return insert(key + ": \"") + value + insert("\" ");
}

// Costs: a class token is cheaper than a name for every word it covers, and
// fewer tokens win.
constexpr float kClassCost = 1.0f;
constexpr float kNameCost = 10.0f;

struct Currency {
  std::vector<std::string> words;
  std::string sign;
};

const std::vector<Currency> kCurrencies = {
    {{"dollars", "dollar"}, "$"}, {{"euros", "euro"}, "€"},    {{"pounds", "pound"}, "£"},
    {{"yen"}, "¥"},               {{"rubles", "ruble"}, "₽"}, {{"drams", "dram"}, "֏"}};

Rule words(const std::vector<std::string>& list) {
  Rule result = accept(list.front());
  for (std::size_t i = 1; i < list.size(); ++i) result = result | accept(list[i]);
  return result;
}

class Classes {
 public:
  Classes() {
    const Rule& gap = n.gap;
    const Rule digitString = n.digitOrZero + star(gap + n.digitOrZero);
    const Rule decimalFields = optional(field("integer_part", n.cardinal) + gap) +
                               remove("point") + gap + field("fractional_part", digitString);

    cardinal = classToken("cardinal", optional(remove("minus") + gap + insert("negative: \"-\" ")) +
                                          field("integer", n.cardinal));
    ordinal = classToken("ordinal", field("integer", n.ordinal));
    decimal = classToken("decimal", optional(remove("minus") + gap + insert("negative: \"-\" ")) +
                                        decimalFields);

    const Rule cents = remove("cents") | remove("cent");
    Rule money = classToken("money", insert("integer_part: \"0\" currency: \"$\" ") +
                                         field("fractional_part", n.padded2) + gap + cents);
    for (const Currency& currency : kCurrencies) {
      const Rule sign = insert("currency: \"" + currency.sign + "\" ");
      const Rule word = remove(words(currency.words));
      const Rule whole = field("integer_part", n.cardinal) + gap + word + sign +
                         optional(gap + remove("and") + gap + field("fractional_part", n.padded2) +
                                  gap + cents);
      const Rule withPoint = field("integer_part", n.cardinal) + gap + remove("point") + gap + sign +
                             field("fractional_part", digitString) + gap + word;
      money = money | classToken("money", whole | withPoint);
    }
    this->money = money;

    const Rule hour = compose(n.twoDigits, byteRange('1', '9') | accept("1") + byteClass("012"));
    const Rule minutes = compose(n.teensAndTens, byteRange('1', '5') + byteRange('0', '9')) |
                         remove("oh") + gap + insert("0") + n.digit;
    const Rule suffix = stringMap({{"a m", "a.m."}, {"am", "a.m."}, {"p m", "p.m."}, {"pm", "p.m."}});
    const Rule suffixField = field("suffix", suffix);
    time = classToken("time", field("hours", hour) +
                                  (gap + field("minutes", minutes) + optional(gap + suffixField) |
                                   gap + remove("o'clock") + insert("minutes: \"00\" ") +
                                       optional(gap + suffixField) |
                                   gap + suffixField));

    const Rule month = words({"january", "february", "march", "april", "june", "july", "august",
                              "september", "october", "november", "december"});
    const Rule monthField = field("month", month);
    const Rule dayField = field("day", n.monthDay);
    const Rule yearField = field("year", n.year);
    date = classToken("date", monthField + gap + dayField + optional(gap + yearField) |
                                  field("month", accept("may")) + gap +
                                      field("day", compose(n.ordinal, n.monthDay)) +
                                      optional(gap + yearField) |
                                  monthField + gap + yearField |
                                  remove("the") + gap + dayField + gap + remove("of") + gap +
                                      field("month", month | accept("may")) +
                                      optional(gap + yearField));

    const Rule number = insert("cardinal { ") + field("integer", n.cardinal) + insert("} ") |
                        insert("decimal { ") + decimalFields + insert("} ");
    measure = classToken("measure", number + gap + field("units", Units::spoken()));

    const auto digits = [&](int count) {
      Rule result = n.digitOrZero;
      for (int i = 1; i < count; ++i) result = result + gap + n.digitOrZero;
      return result;
    };
    const Rule dash = insert("-");
    telephone = classToken("telephone",
                           field("number_part", digits(3) + dash + gap + digits(3) + dash + gap +
                                                    digits(4) |
                                                digits(3) + dash + gap + digits(4)));

    const Rule letters = plus(byteRange('a', 'z') | byteRange('0', '9'));
    const Rule dot = gap + cross("{d}", ".") + gap;
    const Rule separator = dot | gap + cross("{un}", "_") + gap | gap + cross("dash", "-") + gap;
    // A web address may begin with its letters spelled: w w w.
    const Rule domain = optional(cross("w w w", "www") + dot) + letters + plus(dot + letters);
    electronic = classToken("electronic", field("username", letters + star(separator + letters)) +
                                              gap + remove("at") + gap + field("domain", domain) |
                                          field("domain", domain));

    const Rule denominator = stringMap({{"half", "2"},     {"halves", "2"},   {"third", "3"},
                                        {"thirds", "3"},   {"quarter", "4"},  {"quarters", "4"},
                                        {"fourth", "4"},   {"fourths", "4"},  {"fifth", "5"},
                                        {"fifths", "5"},   {"sixth", "6"},    {"sixths", "6"},
                                        {"seventh", "7"},  {"sevenths", "7"}, {"eighth", "8"},
                                        {"eighths", "8"},  {"ninth", "9"},    {"ninths", "9"},
                                        {"tenth", "10"},   {"tenths", "10"}});
    fraction = classToken("fraction", optional(field("integer_part", n.cardinal) + gap +
                                               remove("and") + gap) +
                                          field("numerator", n.cardinal | cross("a", "1")) + gap +
                                          field("denominator", denominator));

    const Rule word = plus(byteRange('a', 'z'));
    const Rule streetType = words({"street", "avenue", "road", "boulevard", "drive", "lane", "way",
                                   "court", "place"});
    address = classToken("address", field("house_number", n.cardinal | n.digitPairs) + gap +
                                        field("street_name", word + optional(accept(" ") + word)) +
                                        gap + field("street_type", streetType));

    digitString_ = classToken("digits", field("value", n.digitOrZero + plus(gap + n.digitOrZero)));
  }

  EnglishNumbers n;
  Rule cardinal, ordinal, decimal, money, time, date, measure, telephone, electronic, fraction,
      address, digitString_;
};

}  // namespace

Rule EnglishTagger::token() {
  const Classes c;
  // A telephone number beats the same digits read as a digit string.
  const Rule classes = unionOf({c.cardinal, c.ordinal, c.decimal, c.money, c.time, c.date,
                                c.measure, c.telephone, c.electronic, c.fraction, c.address,
                                weighted(c.digitString_, 0.1f)});
  const Rule name = insert("tokens { name: \"") + plus(anyByteExcept(" ")) + insert("\" }");
  return optimize(weighted(classes, kClassCost)) | weighted(name, kNameCost);
}

Rule EnglishTagger::grammar() {
  const Rule one = token();
  return one + star(plus(remove(" ")) + insert(" ") + one);
}

}  // namespace itn
