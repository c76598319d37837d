/*
 * Builds the grammar that turns spoken English into tagged tokens, for example "twenty one" into
 * tokens { cardinal { integer: "21" } }. Classes assembles one rule for each kind of expression
 * from the number pieces of EnglishNumbers, and token() joins these rules with a fallback that
 * passes a word on as a name. grammar() then repeats the token over a whole text. Many texts can
 * be read in several ways, and the cheapest path decides, so the weights are as much a part of the
 * behaviour as the rules.
 */
#include "EnglishTagger.h"

#include "EnglishNumbers.h"
#include "Units.h"

namespace itn {

namespace {

// What the tagger writes around a class and its fields.
Rule classToken(const std::string& name, const Rule& fields) {
  // Each field ends with a space of its own, so the closing braces need none in front.
  return insert("tokens { " + name + " { ") + fields + insert("} }");
}

// Key and quotes are only written, never read from the input. The space after the closing quote
// separates this field from whatever follows.
Rule field(const std::string& key, const Rule& value) {
  return insert(key + ": \"") + value + insert("\" ");
}

// Costs: a class token is cheaper than a name for every word it covers, and
// fewer tokens win.
constexpr float kClassCost = 1.0f;
// "twenty one" costs 1 as one cardinal, 2 as two cardinals and 20 as two names, so the single
// number wins.
constexpr float kNameCost = 10.0f;

// The first list holds the spoken forms, which are dropped from the output, and the sign is
// written in their place. An empty subunits list means that no hundredths are read after the whole
// amount.
struct Currency {
  std::vector<std::string> words;
  std::string sign;
  std::vector<std::string> subunits;  // the hundredths, when they have a name
};

const std::vector<std::string> kCents = {"cents", "cent"};

const std::vector<Currency> kCurrencies = {
    {{"dollars", "dollar"}, "$", kCents},          {{"euros", "euro"}, "€", kCents},
    {{"pounds", "pound"}, "£", {"pence", "penny"}}, {{"yen"}, "¥", {}},
    {{"rubles", "ruble"}, "₽", {"kopecks", "kopeck"}}, {{"drams", "dram"}, "֏", {}}};

// Words that begin no address: "the dot com bubble" is words.
const std::vector<std::string> kNotAnAddress = {
    "the", "a",  "an", "this", "that", "these", "those", "my",  "your", "his", "her", "its",
    "our", "their", "of", "in", "on", "to", "for", "and", "or", "but", "is", "was", "at"};

// Accepts one word of the list and writes it unchanged; callers wrap it in remove() to drop it.
// The list must not be empty, because front() is taken first.
Rule words(const std::vector<std::string>& list) {
  Rule result = accept(list.front());
  for (std::size_t i = 1; i < list.size(); ++i) result = result | accept(list[i]);
  return result;
}

// The constructor builds each rule once. In these expressions + joins parts in sequence and binds
// tighter than |, which separates alternatives, so a line such as a + b | c means (a + b) | c.
class Classes {
 public:
  Classes() {
    const Rule& gap = n.gap;
    // Digits said one by one, each kept: "one four" gives "14" and "oh five" gives "05", where a
    // cardinal would drop the zero.
    const Rule digitString = n.digitOrZero + star(gap + n.digitOrZero);
    // The whole part may be left out: "point five" yields only fractional_part "5".
    const Rule decimalFields = optional(field("integer_part", n.cardinal) + gap) +
                               remove("point") + gap + field("fractional_part", digitString);

    const Rule minus = optional(remove("minus") + gap + insert("negative: \"-\" "));
    cardinal = classToken("cardinal", minus + field("integer", n.cardinal));
    // A year said in pairs is tagged as a plain cardinal: "nineteen ninety nine" gives integer
    // "1999".
    year = classToken("cardinal", field("integer", n.pairedYear));
    ordinal = classToken("ordinal", field("integer", n.ordinal));
    decimal = classToken("decimal", minus + decimalFields);

    // Cents without a whole amount: "five cents" becomes integer part 0 and fractional part "05",
    // the zero coming from padded2.
    Rule money = classToken("money", insert("integer_part: \"0\" currency: \"$\" ") +
                                         field("fractional_part", n.padded2) + gap +
                                         remove(words(kCents)));
    const Rule scale = words({"thousand", "million", "billion", "trillion"});
    for (const Currency& currency : kCurrencies) {
      const Rule sign = insert("currency: \"" + currency.sign + "\" ");
      const Rule word = remove(words(currency.words));
      // The hundredths follow as a number of their own (twenty dollars fifty)
      // or by their name (five pounds and fifty pence).
      Rule whole = field("integer_part", n.cardinal) + gap + word + sign;
      // Without the name of the subunit only 10 to 99 counts as hundredths, so "twenty dollars
      // fifty" is one amount but "twenty dollars five" is not. With the name, smaller numbers are
      // padded: "five pence" gives "05".
      if (!currency.subunits.empty()) {
        const Rule hundredths = gap + field("fractional_part", n.teensAndTens) |
                                gap + optional(remove("and") + gap) +
                                    field("fractional_part", n.padded2) + gap +
                                    remove(words(currency.subunits));
        whole = whole + optional(hundredths);
      }
      // Three point five million dollars: the scale stays a word.
      const Rule withPoint = field("integer_part", n.cardinal) + gap + remove("point") + gap + sign +
                             field("fractional_part", digitString) +
                             optional(gap + field("quantity", scale)) + gap + word;
      money = money | classToken("money", whole | withPoint);
    }
    // The local rule of the same name hides the member while the loop extends it, so the result
    // has to be stored through this.
    this->money = money;

    // The composition filters 1 to 99 down to 1 to 12, so "thirteen" is no hour.
    const Rule hour = compose(n.twoDigits, byteRange('1', '9') | accept("1") + byteClass("012"));
    // Ten to 59 are taken as said. Minutes below ten need the "oh": "oh five" gives "05".
    const Rule minutes = compose(n.teensAndTens, byteRange('1', '5') + byteRange('0', '9')) |
                         remove("oh") + gap + insert("0") + n.digit;
    const Rule suffix = stringMap({{"a m", "a.m."}, {"am", "a.m."}, {"p m", "p.m."}, {"pm", "p.m."}});
    const Rule suffixField = field("suffix", suffix);
    // A quarter past five, half past ten: the minutes come first.
    const Rule pastHour = remove("past") + gap + field("hours", hour);
    // The minute words are read first but written after the hour: "quarter past five" gives hours
    // "5", then minutes "15".
    const Rule past = optional(remove("a") + gap) + remove("quarter") + gap + pastHour +
                          insert("minutes: \"15\" ") |
                      remove("half") + gap + pastHour + insert("minutes: \"30\" ");
    // An hour alone is not a time. It needs minutes, "o'clock" or a suffix, otherwise "five" would
    // cost the same as a time and as a cardinal.
    time = classToken("time", field("hours", hour) +
                                  (gap + field("minutes", minutes) + optional(gap + suffixField) |
                                   gap + remove("o'clock") + insert("minutes: \"00\" ") +
                                       optional(gap + suffixField) |
                                   gap + suffixField) |
                                  past + optional(gap + suffixField));

    // "may" is left out because it is also a common verb. The date rule takes it only before an
    // ordinal day, as in "may fifth", or after "of".
    const Rule month = words({"january", "february", "march", "april", "june", "july", "august",
                              "september", "october", "november", "december"});
    const Rule monthField = field("month", month);
    const Rule dayField = field("day", n.monthDay);
    const Rule yearField = field("year", n.year);
    // Fields are written in the order they are spoken: "the fifth of june" gives the day before
    // the month.
    date = classToken("date", monthField + gap + dayField + optional(gap + yearField) |
                                  field("month", accept("may")) + gap +
                                      field("day", n.ordinalDay) +
                                      optional(gap + yearField) |
                                  monthField + gap + yearField |
                                  remove("the") + gap + dayField + gap + remove("of") + gap +
                                      field("month", month | accept("may")) +
                                      optional(gap + yearField));

    // A measure encloses a complete cardinal or decimal block, with its own braces, ahead of the
    // units field.
    const Rule number = insert("cardinal { ") + minus + field("integer", n.cardinal) + insert("} ") |
                        insert("decimal { ") + minus + decimalFields + insert("} ");
    measure = classToken("measure", number + gap + field("units", Units::spoken()));

    // Exactly count digit words, at least one, joined without spaces: "five five five" gives
    // "555".
    const auto digits = [&](int count) {
      Rule result = n.digitOrZero;
      for (int i = 1; i < count; ++i) result = result + gap + n.digitOrZero;
      return result;
    };
    const Rule dash = insert("-");
    // Ten digits are grouped 3-3-4 and seven are grouped 3-4, with the dashes inside the one
    // field.
    telephone = classToken("telephone",
                           field("number_part", digits(3) + dash + gap + digits(3) + dash + gap +
                                                    digits(4) |
                                                digits(3) + dash + gap + digits(4)));

    const Rule letters = plus(byteRange('a', 'z') | byteRange('0', '9'));
    // The spaces on both sides are dropped, so "example {d} com" is written "example.com".
    const Rule dot = gap + cross("{d}", ".") + gap;
    const Rule separator = dot | gap + cross("{un}", "_") + gap | gap + cross("dash", "-") + gap;
    // A web address may begin with its letters spelled: w w w.
    const Rule firstLabel = difference(letters, words(kNotAnAddress));
    // At least one dot is required, so a single word never becomes an address. The list of
    // excluded words applies to the first label only, and only to whole words: "the" is refused,
    // "them" is not.
    const Rule domain = optional(cross("w w w", "www") + dot) + firstLabel + plus(dot + letters);
    // The user name is not held to that list. "john dash smith at example {d} com" gives username
    // "john-smith" and domain "example.com".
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
    // "a" counts as the numerator 1: "two and a half" gives 2, 1 and 2. After a whole number the
    // "and" is required.
    fraction = classToken("fraction", optional(field("integer_part", n.cardinal) + gap +
                                               remove("and") + gap) +
                                          field("numerator", n.cardinal | cross("a", "1")) + gap +
                                          field("denominator", denominator));

    const Rule word = plus(byteRange('a', 'z'));
    const Rule streetType = words({"street", "avenue", "road", "boulevard", "drive", "lane", "way",
                                   "court", "place"});
    // House numbers may be said in pieces: "twelve oh five main street" gives "1205". The street
    // name is one or two words, kept as spoken.
    address = classToken("address", field("house_number", n.cardinal | n.digitPairs) + gap +
                                        field("street_name", word + optional(accept(" ") + word)) +
                                        gap + field("street_type", streetType));

    // Needs two digits or more, since a single one is already a cardinal.
    digitString_ = classToken("digits", field("value", n.digitOrZero + plus(gap + n.digitOrZero)));
  }

  EnglishNumbers n;
  Rule cardinal, year, ordinal, decimal, money, time, date, measure, telephone, electronic, fraction,
      address, digitString_;
};

}  // namespace

Rule EnglishTagger::token() {
  // Building all the rules is done on every call, so grammar() calls token() once and uses the
  // result twice.
  const Classes c;
  // A telephone number beats the same digits read as a digit string, a time
  // the same words read as a year (twelve thirty).
  const Rule classes = unionOf({c.cardinal, weighted(c.year, 0.1f), c.ordinal, c.decimal, c.money,
                                c.time, c.date, c.measure, c.telephone, c.electronic, c.fraction,
                                c.address, weighted(c.digitString_, 0.1f)});
  // Matches any run of bytes without a space, so each word has at least this reading when no class
  // fits.
  const Rule name = insert("tokens { name: \"") + plus(anyByteExcept(" ")) + insert("\" }");
  // The spoken "dot" reaches the grammar as "{d}" and becomes "." afterwards:
  // outside an address it is the word.
  const Rule dotWord = insert("tokens { name: \"") + cross("{d}", "dot") + insert("\" }");
  // The "{d}" mark also fits the plain name rule at 10, so the rule that writes "dot" costs 9.5 to
  // win over it.
  return optimize(weighted(classes, kClassCost)) | weighted(name, kNameCost) |
         weighted(dotWord, kNameCost - 0.5f);
}

Rule EnglishTagger::grammar() {
  const Rule one = token();
  // Runs of spaces between tokens shrink to one. The text must begin and end with a token, so
  // empty text or a space at either end is not accepted.
  return one + star(plus(remove(" ")) + insert(" ") + one);
}

}  // namespace itn
