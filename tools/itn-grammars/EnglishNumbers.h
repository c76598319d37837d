#pragma once

#include "Rule.h"

// Spoken English numbers read as digits: the pieces that every class of the
// tagger builds on.
namespace itn {

class EnglishNumbers {
 public:
  EnglishNumbers();

  Rule gap;         // one space of the input, not written
  Rule anyText;     // any bytes
  Rule digit;       // one .. nine
  Rule digitOrZero; // zero, oh, one .. nine: one digit each
  Rule twoDigits;   // 1 .. 99, no leading zero
  Rule padded2;     // 1 .. 99 written with two digits
  Rule teensAndTens; // ten .. ninety nine
  Rule digitPairs;  // one twenty three, twelve oh five: a number said in pieces
  Rule cardinal;    // zero .. the billions, no leading zeros
  Rule ordinal;     // first .. the billionths, as the digits of the number
  Rule year;        // nineteen ninety nine, twenty twenty, two thousand five
  // A year said in two pairs (eleven oh five .. twenty ninety nine), which no
  // other number reads as one.
  Rule pairedYear;
  Rule monthDay;    // 1 .. 31, as cardinal or ordinal words
  Rule ordinalDay;  // 1 .. 31, as ordinal words only
};

}  // namespace itn
