/*
 * Compiles a table of measurement units into a transducer from spoken name to written unit. Each
 * row holds one written text and the names that lead to it; the rows are flattened into pairs and
 * handed to stringMap, which builds and shrinks the machine. Matching is by exact bytes, so a
 * plural, a British spelling or another letter case is read only if its row lists it. A new unit
 * needs just a new row.
 */
#include "Units.h"

namespace itn {

namespace {

// One written text with all its spoken names. The order of the names carries no preference,
// because each becomes a path of the same cost.
struct Unit {
  std::string text;
  std::vector<std::string> names;
};

// Keep a name in one row only: in two rows it would have two outputs of equal cost, and nothing
// here would decide between them. A name may begin another, as miles begins miles per hour,
// because each entry matches its whole text. Texts such as m² and °C are UTF-8 and are written
// byte by byte.
const std::vector<Unit> kUnits = {
    {"m", {"meters", "meter", "metres", "metre"}},
    {"km", {"kilometers", "kilometer", "kilometres", "kilometre"}},
    {"cm", {"centimeters", "centimeter", "centimetres", "centimetre"}},
    {"mm", {"millimeters", "millimeter", "millimetres", "millimetre"}},
    {"μm", {"micrometers", "micrometer", "microns", "micron"}},
    {"nm", {"nanometers", "nanometer"}},
    {"dm", {"decimeters", "decimeter"}},
    {"mi", {"miles", "mile"}},
    {"ft", {"feet", "foot"}},
    {"yd", {"yards", "yard"}},
    {"km/h", {"kilometers per hour", "kilometres per hour"}},
    {"mph", {"miles per hour"}},
    {"m²", {"square meters", "square meter", "square metres"}},
    {"km²", {"square kilometers", "square kilometer", "square kilometres"}},
    {"cm²", {"square centimeters", "square centimeter"}},
    {"mm²", {"square millimeters", "square millimeter"}},
    {"mi²", {"square miles", "square mile"}},
    {"ft²", {"square feet", "square foot"}},
    {"yd²", {"square yards", "square yard"}},
    {"m³", {"cubic meters", "cubic meter", "cubic metres"}},
    {"dm³", {"cubic decimeters", "cubic decimeter"}},
    {"ha", {"hectares", "hectare"}},
    {"kg", {"kilograms", "kilogram", "kilos", "kilo"}},
    {"g", {"grams", "gram"}},
    {"mg", {"milligrams", "milligram"}},
    {"lbs", {"lbs"}},
    {"oz", {"ounces", "ounce"}},
    {"cwt", {"hundredweight"}},
    {"ml", {"milliliters", "milliliter", "millilitres", "millilitre"}},
    {"kl", {"kiloliters", "kiloliter"}},
    {"cc", {"cubic centimeters", "cubic centimeter"}},
    {"h", {"hours", "hour"}},
    {"min", {"minutes", "minute"}},
    {"ms", {"milliseconds", "millisecond"}},
    {"%", {"percent", "per cent"}},
    {"°C", {"degrees celsius", "degree celsius", "degrees centigrade"}},
    {"°F", {"degrees fahrenheit", "degree fahrenheit"}},
    {"K", {"kelvin", "kelvins"}},
    {"v", {"volts", "volt"}},
    {"mv", {"millivolts", "millivolt"}},
    {"kv", {"kilovolts", "kilovolt"}},
    {"kw", {"kilowatts", "kilowatt"}},
    {"mw", {"megawatts", "megawatt"}},
    {"kwh", {"kilowatt hours", "kilowatt hour"}},
    {"gwh", {"gigawatt hours", "gigawatt hour"}},
    {"hp", {"horsepower"}},
    {"hz", {"hertz"}},
    {"khz", {"kilohertz"}},
    {"mhz", {"megahertz"}},
    {"kb", {"kilobytes", "kilobyte"}},
    {"mb", {"megabytes", "megabyte"}},
    {"gb", {"gigabytes", "gigabyte"}},
    {"tb", {"terabytes", "terabyte"}},
    {"pb", {"petabytes", "petabyte"}},
    {"zb", {"zettabytes", "zettabyte"}},
    {"kbps", {"kilobits per second"}},
    {"mbps", {"megabits per second"}},
    {"kcal", {"kilocalories", "kilocalorie"}},
    {"db", {"decibels", "decibel"}},
    {"pa", {"pascals", "pascal"}},
    {"kpa", {"kilopascals", "kilopascal"}},
    {"mpa", {"megapascals", "megapascal"}},
    {"bar", {"bars", "bar"}},
    {"atm", {"atmospheres", "atmosphere"}},
    {"mol", {"moles", "mole"}},
    {"rad", {"radians", "radian"}},
    {"rpm", {"revolutions per minute", "rpm"}},
    {"amu", {"atomic mass units", "atomic mass unit"}},
    {"au", {"astronomical units", "astronomical unit"}},
    {"kn", {"knots", "knot"}},
    {"lm", {"lumens", "lumen"}},
    {"tj", {"terajoules", "terajoule"}},
    {"kt", {"kilotons", "kiloton"}},
    {"ps", {"picoseconds", "picosecond"}},
    {"kgf/cm²", {"kilograms force per square centimeter"}},
};

}  // namespace

// Builds the machine anew on each call, so a caller that needs it repeatedly should keep the
// result. It reads a table constructed during static initialisation; a call from another file's
// static initialiser could run before the table exists.
Rule Units::spoken() {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const Unit& unit : kUnits) {
    // The name goes first because stringMap reads the first of a pair and writes the second. The
    // kg row gives four pairs, from kilograms, kilogram, kilos and kilo, all written as kg.
    for (const std::string& name : unit.names) entries.emplace_back(name, unit.text);
  }
  return stringMap(entries);
}

}  // namespace itn
