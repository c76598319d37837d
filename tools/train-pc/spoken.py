#!/usr/bin/python3
"""Spoken forms of numbers, money, dates, times, measures, phone numbers and
addresses, with the tagger's labels of every spoken word.

Each word gets a tag and a semiotic class. A tag is "KEEP" (the word stays), "DELETE"
(it goes) or "KEEP|fragment": the word becomes the fragment. The fragments of one
written word form a group: the first starts with '_' and the last ends with '_', and
the text tags applier joins them ("twenty five dollars" -> "_$2", "5_", "DELETE" ->
"$25").
"""

import random

ONES = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven",
        "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"]
TENS = ["", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"]
ORD_ONES = ["zeroth", "first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth",
            "tenth", "eleventh", "twelfth", "thirteenth", "fourteenth", "fifteenth", "sixteenth",
            "seventeenth", "eighteenth", "nineteenth"]
ORD_TENS = ["", "", "twentieth", "thirtieth", "fortieth", "fiftieth", "sixtieth", "seventieth",
            "eightieth", "ninetieth"]
MONTHS = ["january", "february", "march", "april", "may", "june", "july", "august", "september", "october",
          "november", "december"]
UNITS = [("kilograms", "kg"), ("kilometers", "km"), ("meters", "m"), ("centimeters", "cm"), ("miles", "mi"),
         ("pounds", "lb"), ("liters", "l"), ("grams", "g"), ("megabytes", "MB"), ("gigabytes", "GB")]
# The units of UNITS that the text tags applier joins to their numbers ("28kg"); the
# others keep their space ("3 l", "5 GB").
JOINED_UNITS = {"kg", "km", "m", "cm", "mi", "lb", "g"}
STREETS = ["main", "oak", "maple", "park", "lake", "hill", "church", "elm", "pine", "cedar", "mill", "river"]
STREET_KINDS = [("street", "St"), ("avenue", "Ave"), ("road", "Rd"), ("drive", "Dr"), ("lane", "Ln")]
CURRENCIES = [("dollars", "dollar", "$", "cents"), ("euros", "euro", "€", "cents"), ("pounds", "pound", "£", "pence")]

CLASSES = ["PLAIN", "CARDINAL", "ORDINAL", "DECIMAL", "FRACTION", "MONEY", "DATE", "TIME", "MEASURE",
           "TELEPHONE", "ADDRESS", "LETTERS", "ELECTRONIC", "PHONE", "BANKACCOUNT", "CREDITCARD"]


def _under_thousand(n, leading):
    """(words, fragments) of 0 < n < 1000; a group that is not leading is zero-padded."""
    words, frags = [], []
    h, r = divmod(n, 100)
    if h:
        words += [ONES[h], "hundred"]
        frags += [str(h), "00" if r == 0 else ("0" if r < 10 else "")]
    if r:
        if r < 20:
            words.append(ONES[r])
            frags.append(str(r))
        else:
            t, o = divmod(r, 10)
            words.append(TENS[t])
            frags.append(str(t) if o else str(r))
            if o:
                words.append(ONES[o])
                frags.append(str(o))
    if not h and not leading:
        frags[0] = ("00" if r < 10 else "0") + frags[0]
    return words, frags


def cardinal(n):
    """(words, fragments) of 0 <= n < 10**9, fragments joining to str(n)."""
    if n == 0:
        return ["zero"], ["0"]
    words, frags = [], []
    groups = [(n // 10**6) % 1000, (n // 1000) % 1000, n % 1000]
    scales = ["million", "thousand", ""]
    leading = True
    for k, (g, scale) in enumerate(zip(groups, scales)):
        if g == 0:
            continue
        gw, gf = _under_thousand(g, leading)
        words += gw
        frags += gf
        leading = False
        if scale:
            # the scale word carries the zeros of the empty groups after it
            words.append(scale)
            frags.append(_zero_run(groups[k + 1:]))
    return words, frags


def _zero_run(rest):
    run = ""
    for g in rest:
        if g != 0:
            break
        run += "000"
    return run


def ordinal(n):
    words, frags = cardinal(n)
    last = words[-1]
    suffix = "th"
    if n % 100 not in (11, 12, 13):
        suffix = {1: "st", 2: "nd", 3: "rd"}.get(n % 10, "th")
    if last in ONES:
        words[-1] = ORD_ONES[ONES.index(last)]
    elif last in TENS:
        words[-1] = ORD_TENS[TENS.index(last)]
    else:
        words[-1] = last + "th"
    frags[-1] += suffix
    return words, frags


def _group(frags, prefix="", suffix=""):
    """Tags of one written word from its fragments ("" means DELETE)."""
    idx = [i for i, f in enumerate(frags) if f]
    frags = list(frags)
    frags[idx[0]] = "_" + prefix + frags[idx[0]]
    frags[idx[-1]] = frags[idx[-1]] + suffix + "_"
    return ["KEEP|" + f if f else "DELETE" for f in frags]


def _year(rng):
    y = rng.choice([rng.randint(1950, 1999), rng.randint(2000, 2030)])
    if 2000 <= y < 2010:
        return cardinal(y)
    hi, lo = divmod(y, 100)
    w1, f1 = cardinal(hi)
    if lo == 0:
        return w1 + ["hundred"], f1 + ["00"]
    w2, f2 = cardinal(lo)
    if lo < 10:
        return w1 + ["oh"] + w2, f1 + ["0"] + f2
    return w1 + w2, f1 + f2


def span(kind, rng):
    """(words, tags, written) of one generated span of the class kind."""
    if kind == "CARDINAL":
        n = rng.choice([rng.randint(2, 20), rng.randint(21, 99), rng.randint(100, 999), rng.randint(1000, 99999),
                        rng.randint(100000, 9999999)])
        w, f = cardinal(n)
        return w, _group(f), str(n)
    if kind == "ORDINAL":
        n = rng.choice([rng.randint(1, 31), rng.randint(32, 120)])
        w, f = ordinal(n)
        return w, _group(f), "".join(f)
    if kind == "DECIMAL":
        a, b = rng.randint(0, 99), rng.randint(1, 9)
        w, f = cardinal(a)
        return w + ["point", ONES[b]], _group(f + [".", str(b)]), f"{a}.{b}"
    if kind == "FRACTION":
        a = rng.randint(1, 3)
        den = rng.choice([("half", "halves", 2), ("third", "thirds", 3), ("quarter", "quarters", 4)])
        w, f = cardinal(a)
        word = den[0] if a == 1 else den[1]
        return w + [word], _group(f + [f"/{den[2]}"]), f"{a}/{den[2]}"
    if kind == "MONEY":
        plural, single, sign, sub = rng.choice(CURRENCIES)
        n = rng.choice([rng.randint(1, 20), rng.randint(21, 999), rng.randint(1000, 50000)])
        w, f = cardinal(n)
        w, f = w + [single if n == 1 else plural], f + [""]
        if rng.random() < 0.3:
            c = rng.randint(1, 99)
            cw, cf = cardinal(c)
            f[-1] = "." + ("0" if c < 10 else "")
            w, f = w + ["and"] + cw + [sub], f + [""] + cf + [""]
            return w, _group(f, prefix=sign), f"{sign}{n}.{c:02d}"
        return w, _group(f, prefix=sign), f"{sign}{n}"
    if kind == "DATE":
        m = rng.randrange(12)
        d = rng.randint(1, 28)
        dw, df = ordinal(d)
        words, tags = [MONTHS[m]], ["KEEP"]
        words += dw
        tags += _group([x[:-2] if i == len(df) - 1 else x for i, x in enumerate(df)])
        written = f"{MONTHS[m].capitalize()} {d}"
        if rng.random() < 0.6:
            yw, yf = _year(rng)
            words += yw
            tags += _group(yf)
            written += " " + "".join(yf)
        return words, tags, written
    if kind == "TIME":
        h, mnt = rng.randint(1, 12), rng.choice([0, 15, 30, 45, rng.randint(1, 59)])
        words, frags = [ONES[h]], [str(h)]
        if mnt == 0:
            words.append("o'clock")
            frags.append(":00")
        else:
            mw, mf = cardinal(mnt)
            if mnt < 10:
                mw, mf = ["oh"] + mw, ["0"] + mf
            words += mw
            mf[0] = ":" + mf[0]
            frags += mf
        tags = _group(frags)
        written = "".join(frags)
        if rng.random() < 0.6:
            ap = rng.choice(["a", "p"])
            words += [ap, "m"]
            tags += ["KEEP|_" + ap + ".", "KEEP|m._"]
            written += f" {ap}.m."
        return words, tags, written
    if kind == "MEASURE":
        n = rng.randint(2, 500)
        w, f = cardinal(n)
        if rng.random() < 0.25:
            return w + ["percent"], _group(f + ["%"]), f"{n}%"
        unit, short = rng.choice(UNITS)
        return w + [unit], _group(f) + [f"KEEP|_{short}_"], f"{n}{short}" if short in JOINED_UNITS else f"{n} {short}"
    if kind == "TELEPHONE":
        digits = [rng.randint(0, 9) for _ in range(rng.choice([7, 10]))]
        words = [rng.choice(["zero", "oh"]) if d == 0 else ONES[d] for d in digits]
        frags = [str(d) for d in digits]
        for cut in ([3] if len(digits) == 7 else [3, 6]):
            frags[cut - 1] += "-"
        return words, _group(frags), "".join(frags)
    if kind == "ADDRESS":
        n = rng.randint(1, 999)
        w, f = cardinal(n)
        street = rng.choice(STREETS)
        kind_word, short = rng.choice(STREET_KINDS)
        return (w + [street, kind_word], _group(f) + ["KEEP", f"KEEP|_{short}_"],
                f"{n} {street.capitalize()} {short}")
    if kind == "LETTERS":
        letters = [chr(ord("a") + rng.randrange(26)) for _ in range(rng.randint(2, 4))]
        return letters, _group([x.upper() for x in letters]), "".join(x.upper() for x in letters)
    raise ValueError(kind)


# Sentences around the spans: "{}" is the span.
TEMPLATES = {
    "CARDINAL": ["We sold {} copies last year.", "There are {} people on the list.", "Did you count {} of them?",
                 "About {} users replied.", "The file has {} lines, and it keeps growing."],
    "ORDINAL": ["She finished {} in the race.", "This is the {} time I ask.", "Was he {} on the list?"],
    "DECIMAL": ["The version is {} now.", "It weighs {} on average.", "Is the rate {} or more?"],
    "FRACTION": ["About {} of the votes were counted.", "Add {} of a cup."],
    "MONEY": ["I paid {} for it.", "The ticket costs {}.", "Can you lend me {}?", "That comes to {}, please."],
    "DATE": ["The meeting is on {}.", "We moved here on {}.", "Is the release due on {}?",
             "On {}, the office is closed."],
    "TIME": ["The call starts at {}.", "Can we meet at {}?", "I woke up at {}, and then I left."],
    "MEASURE": ["The box weighs {}.", "We drove {} yesterday.", "Is it really {}?", "Prices rose {} this year."],
    "TELEPHONE": ["Call me at {}.", "My number is {}.", "Is your number still {}?"],
    "ADDRESS": ["We live at {}.", "The shop is on {}, near the station.", "Is the office at {}?"],
    "LETTERS": ["I work for {} now.", "Did you read the {} report?", "The {} team agreed."],
}


def template_sentence(rng):
    """(words, marks, cases, tags, classes) of one generated sentence with a span."""
    kind = rng.choice(list(TEMPLATES))
    template = rng.choice(TEMPLATES[kind])
    sw, st, _ = span(kind, rng)
    words, marks, cases, tags, classes = [], [], [], [], []
    before, after = template.split("{}")
    for w in before.split():
        _plain(w, words, marks, cases, tags, classes)
    for i, (w, t) in enumerate(zip(sw, st)):
        words.append(w)
        marks.append("O")
        cases.append("U" if (kind in ("DATE",) and w in MONTHS) or (kind == "ADDRESS" and w in STREETS) or
                     (kind == "LETTERS") or (not words[:-1]) else "O")
        tags.append(t)
        classes.append(kind)
    head = after.strip()
    if head and head[0] in ",.?":
        marks[-1] = head[0]
        head = head[1:]
    for w in head.split():
        _plain(w, words, marks, cases, tags, classes)
    if not words[0][0].isalpha():
        return template_sentence(rng)
    cases[0] = "U"
    return words, marks, cases, tags, classes


def _plain(token, words, marks, cases, tags, classes):
    mark = token[-1] if token[-1] in ",.?" else "O"
    w = token.rstrip(",.?")
    words.append(w.lower())
    marks.append(mark)
    cases.append("U" if w[0].isupper() else "O")
    tags.append("KEEP")
    classes.append("PLAIN")


if __name__ == "__main__":
    rng = random.Random(1)
    for n in [5, 20, 25, 105, 120, 1000, 1005, 2020, 30000, 1000001, 405060]:
        w, f = cardinal(n)
        assert "".join(f) == str(n), (n, w, f)
    for _ in range(8):
        print(template_sentence(rng))
