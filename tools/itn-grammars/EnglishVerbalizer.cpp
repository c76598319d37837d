/*
 * Builds the transducer that reads serialised tokens and writes the English they stand for.
 * Helpers strip the markup of a quoted field, a braced dict and a whole class token, so that the
 * values alone pass through. The grammar joins them into one rule per class, inserts the signs,
 * points and spaces the written form needs, and unites the rules. Fields are matched in a fixed
 * order, so a class token with its fields in another order finds no path through its class rule.
 */
#include "EnglishVerbalizer.h"

namespace itn {

namespace {

// Token text separates its items by one or more spaces.
const Rule kSpaces = star(remove(" "));

// Eats the spaces after the field but none before it, so fields can be chained directly: integer:
// "21" and its trailing space become 21.
Rule field(const std::string& key, const Rule& value) {
  return remove(key + ":") + kSpaces + remove("\"") + value + remove("\"") + kSpaces;
}

// A dict value: its key and braces are not written.
Rule nested(const std::string& key, const Rule& fields) {
  return remove(key) + kSpaces + remove("{") + kSpaces + fields + kSpaces + remove("}") + kSpaces;
}

Rule classToken(const std::string& name, const Rule& fields) {
  return kSpaces + nested("tokens", nested(name, fields));
}

// Digits followed by the ordinal suffix they take.
Rule ordinalDigits() {
  const Rule digit = byteRange('0', '9');
  const Rule any = star(digit);
  // The digits before the last one: either none, or a run whose own last digit is not 1.
  const Rule notEndingInTeen = optional(any + byteClass("023456789"));
  // 21 splits into 2 and 1 and takes st. In 112 the digits before the final 2 end in 1, so the nd
  // branch fails and the teen branch gives 112th.
  return notEndingInTeen + accept("1") + insert("st") | notEndingInTeen + accept("2") + insert("nd") |
         notEndingInTeen + accept("3") + insert("rd") |
         any + accept("1") + digit + insert("th") | any + byteClass("0456789") + insert("th");
}

const std::vector<std::string> kCurrencySigns = {"$", "€", "£", "¥", "₽", "֏"};

}  // namespace

Rule EnglishVerbalizer::grammar() {
  const Rule digits = plus(byteRange('0', '9'));
  const Rule text = plus(anyByteExcept("\""));
  const Rule negative = optional(field("negative", accept("-")));

  const Rule cardinal = classToken("cardinal", negative + field("integer", digits));
  const Rule ordinal = classToken("ordinal", field("integer", ordinalDigits()));
  // The point is written even when integer_part is absent, so a lone fractional_part of 5 gives
  // .5.
  const Rule decimalFields = negative + optional(field("integer_part", digits)) + insert(".") +
                             field("fractional_part", digits);
  const Rule decimal = classToken("decimal", decimalFields);

  // The sign is written before the amount but read after it, and a transducer cannot move text.
  // Each branch therefore writes its sign first and then accepts only that same sign in the
  // currency field; 10 with € survives in the € branch alone and gives €10.
  const auto moneyIn = [&](const std::string& sign) {
    return classToken("money", insert(sign) + field("integer_part", digits) +
                                   field("currency", remove(sign)) +
                                   optional(insert(".") + field("fractional_part", digits)) +
                                   optional(insert(" ") + field("quantity", text)));
  };
  Rule money = moneyIn(kCurrencySigns.front());
  for (std::size_t i = 1; i < kCurrencySigns.size(); ++i) money = money | moneyIn(kCurrencySigns[i]);

  const Rule time = classToken("time", field("hours", digits) +
                                           optional(insert(":") + field("minutes", digits)) +
                                           optional(insert(" ") + field("suffix", text)));
  const Rule date = classToken("date", field("month", text) +
                                           optional(insert(" ") + field("day", digits)) +
                                           optional(insert(" ") + field("year", digits)));
  // The number inside a measure is a dict of its own, without the tokens wrapper that classToken
  // adds.
  const Rule number = nested("cardinal", negative + field("integer", digits)) |
                      nested("decimal", decimalFields);
  const Rule measure = classToken("measure", number + insert(" ") + field("units", text));
  const Rule telephone = classToken("telephone", field("number_part", text));
  const Rule electronic = classToken(
      "electronic", optional(field("username", text) + insert("@")) + field("domain", text));
  const Rule fraction =
      classToken("fraction", optional(field("integer_part", digits) + insert(" ")) +
                                 field("numerator", digits) + insert("/") +
                                 field("denominator", digits));
  const Rule address = classToken("address", field("house_number", digits) + insert(" ") +
                                                 field("street_name", text) + insert(" ") +
                                                 field("street_type", text));
  const Rule digitString = classToken("digits", field("value", digits));
  const Rule name = kSpaces + nested("tokens", field("name", plus(anyByteExcept(""))));

  const Rule token = unionOf({cardinal, ordinal, decimal, money, time, date, measure, telephone,
                              electronic, fraction, address, digitString, name});
  // At least one token is needed. Spaces around tokens are removed by the token rules, so exactly
  // one inserted space separates two tokens however many were read.
  return token + star(insert(" ") + token);
}

}  // namespace itn
