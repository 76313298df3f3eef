/*
 * Checks markArtifacts, which wraps drawing outside marked content in artifact marks, and the pair
 * deflateStream and inflateStream. Content streams go in as plain text and the result is compared
 * byte for byte, so spacing counts as well as operators. The outcome has three values: marked,
 * nothing to mark, and not readable; only the first writes to the output string.
 */
#include "app/pdfmarks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirvalet {
namespace {

// The newlines keep the added operators apart from the drawing they enclose. The blank that stood
// before or after the drawing stays outside the marks.
constexpr const char* kOpen = "/Artifact BMC\n";
constexpr const char* kClose = "\nEMC";

TEST(PdfMarks, WrapsUnmarkedDrawingWhereTheNestingAllows) {
  struct Case {
    const char* what;
    std::string in, out;
  };
  const std::string A = kOpen, E = kClose;
  // Marks must open and close at the same depth of q and Q. In the first case "q 1 0 0 1 5 5 cm"
  // stays outside, as it draws nothing, and the marks start at the operands of the path, "0 0 m".
  // A balanced q/Q group between two drawings can lie inside one pair of marks, but "S Q q 1 1 m"
  // cannot, because its Q closes a group opened before the marks.
  const Case cases[] = {
      {"before, between and after marked content; the marked content untouched",
       "0 0 1 1 re f\n/P <</MCID 0>> BDC BT (a) Tj ET EMC\nq 1 0 0 1 5 5 cm 0 0 m 1 1 l S Q\n"
       "/P <</MCID 1>> BDC BT (b) Tj ET EMC\n/X1 Do\n",
       A + "0 0 1 1 re f" + E + "\n/P <</MCID 0>> BDC BT (a) Tj ET EMC\nq 1 0 0 1 5 5 cm " + A + "0 0 m 1 1 l S" + E +
           " Q\n/P <</MCID 1>> BDC BT (b) Tj ET EMC\n" + A + "/X1 Do" + E + "\n"},
      {"a q/Q group between drawing is taken whole",
       "0 0 m 1 1 l S q 2 0 0 2 0 0 cm 0 0 1 1 re f Q 4 4 m 5 5 l S",
       A + "0 0 m 1 1 l S q 2 0 0 2 0 0 cm 0 0 1 1 re f Q 4 4 m 5 5 l S" + E},
      {"marked content that starts deeper than the drawing before it, as the browser writes it",
       "q 0 0 m 1 1 l S q 2 2 m 3 3 l S /P <</MCID 0>> BDC 0 0 1 1 re f Q Q q EMC Q",
       "q " + A + "0 0 m 1 1 l S" + E + " q " + A + "2 2 m 3 3 l S" + E + " /P <</MCID 0>> BDC 0 0 1 1 re f Q Q q EMC Q"},
      {"sibling q/Q groups each get their own marks, never one across their Q and q",
       "q 0 0 m S Q q 1 1 m S Q", "q " + A + "0 0 m S" + E + " Q q " + A + "1 1 m S" + E + " Q"},
      {"text inside its text object, the object's ends outside the marks",
       "BT /F1 12 Tf (a) Tj 0 -14 Td [(b) -20 (c)] TJ ET",
       "BT /F1 12 Tf " + A + "(a) Tj 0 -14 Td [(b) -20 (c)] TJ" + E + " ET"},
      {"nested marked content is left, drawing after it is wrapped",
       "/Span <</MCID 0>> BDC /X BMC (a) Tj EMC (b) Tj EMC 0 0 m 1 1 l S",
       "/Span <</MCID 0>> BDC /X BMC (a) Tj EMC (b) Tj EMC " + A + "0 0 m 1 1 l S" + E},
      {"operator words inside strings and dictionaries are operands",
       "/P <</ActualText (Q \\) EMC BT)>> BDC EMC (f\\(S) Tj % q Q EMC\n",
       "/P <</ActualText (Q \\) EMC BT)>> BDC EMC " + A + "(f\\(S) Tj" + E + " % q Q EMC\n"},
      {"a shading and an empty path's paint",
       "/Sh0 sh f", A + "/Sh0 sh f" + E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    ASSERT_EQ(markArtifacts(c.in, &out), Marked::kMarked);
    EXPECT_EQ(out, c.out);
    std::string again;
    // A second pass over the result must find nothing to do, so running the marking twice does not
    // nest marks.
    EXPECT_EQ(markArtifacts(out, &again), Marked::kUnchanged) << "every drawing operator is marked now";
  }
}

TEST(PdfMarks, LeavesWhatNeedsNoMarksOrDoesNotRead) {
  // 65 groups are opened, one more than the 64 levels allowed.
  std::string deep = "f";
  for (int i = 0; i < 65; ++i) deep += " q";
  struct Case {
    const char* what;
    std::string in;
    Marked outcome;
  };
  const Case cases[] = {
      {"all marked", "/P <</MCID 0>> BDC 0 0 m S EMC /Artifact BMC f EMC", Marked::kUnchanged},
      {"a clipping path and state only", "q 0 0 1 1 re W n 1 0 0 RG /G1 gs Q", Marked::kUnchanged},
      {"empty", "", Marked::kUnchanged},
      {"Q without q", "f Q", Marked::kUnreadable},
      {"ET without BT", "f ET", Marked::kUnreadable},
      {"EMC without its sequence", "f EMC", Marked::kUnreadable},
      {"text objects nested", "BT BT (a) Tj ET ET", Marked::kUnreadable},
      {"q inside a text object", "BT q (a) Tj Q ET", Marked::kUnreadable},
      {"q inside a path object", "0 0 m q S Q", Marked::kUnreadable},
      {"marked content inside a path object", "0 0 m /P BMC 1 1 l S EMC", Marked::kUnreadable},
      {"text shown inside a path object", "0 0 m (a) Tj S", Marked::kUnreadable},
      {"an inline image", "BI /W 1 /H 1 ID x EI f", Marked::kUnreadable},
      {"a string cut short", "(a Tj f", Marked::kUnreadable},
      {"a stray brace", "{ f }", Marked::kUnreadable},
      {"operands with no operator", "f 1 2", Marked::kUnreadable},
      {"nesting deeper than 64", deep, Marked::kUnreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The string is filled beforehand to show that neither outcome touches it, so a caller can go
    // on using its own stream.
    std::string out = "kept";
    EXPECT_EQ(markArtifacts(c.in, &out), c.outcome);
    EXPECT_EQ(out, "kept");
  }
}

TEST(PdfMarks, FlateRoundTripAndRefusals) {
  std::string big(300000, 'x');
  // Every seventh byte gets a changing letter, so the data is not one long run of x.
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  std::string coded, back;
  ASSERT_TRUE(deflateStream(big, &coded));
  // The limit is the size of the plain data and is inclusive: exactly 300000 bytes pass, and a
  // limit of 299999 fails.
  ASSERT_TRUE(inflateStream(coded, big.size(), &back));
  EXPECT_EQ(back, big);
  EXPECT_FALSE(inflateStream(coded, big.size() - 1, &back)) << "over the limit";
  EXPECT_FALSE(inflateStream(coded.substr(0, coded.size() / 2), big.size(), &back)) << "cut short";
  EXPECT_FALSE(inflateStream("not zlib at all", big.size(), &back));
}

}  // namespace
}  // namespace mirvalet
