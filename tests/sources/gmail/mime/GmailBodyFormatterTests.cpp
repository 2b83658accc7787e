/*
 * Tests the Gmail body formatter's text outputs. classificationText flattens a body into one line,
 * reading it as HTML or as plain text by its flag. renderHTML followed by normalize gives the
 * display text, with blocks on their own lines and hidden or non-visible content removed. Further
 * cases check markup declarations, charset declarations, very long or deeply nested input and that
 * rendering makes no network request. The MarkupTags scanner is checked against the tag regular
 * expression on random text, and the compiled pattern count and the <br> pattern's source text are
 * checked too.
 */
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Regex.h"
#include "core/Text.h"
#include "loopback/LoopbackHttpServer.h"
#include "platform/formats/HtmlText.h"
#include "sources/gmail/mime/FromHeader.h"
#include "sources/gmail/mime/GmailBodyFormatter.h"
#include "sources/gmail/mime/MarkupTags.h"

namespace nudgerly {
namespace {

using namespace std::chrono_literals;
namespace Formatter = GmailBodyFormatter;

// Renders the HTML to text and then normalizes it, so expected display strings here are after both
// steps.
std::string display(const std::string& html) {
    return Formatter::normalize(Formatter::renderHTML(html));
}

TEST(GmailBodyFormatterTests, ClassificationTextIsOneCleanLine) {
    // With the HTML flag off, tags are kept as text.
    EXPECT_EQ(Formatter::classificationText("<p>One</p><p>Two</p>", true), "One Two");
    EXPECT_EQ(Formatter::classificationText("<p>One</p><p>Two</p>", false), "<p>One</p><p>Two</p>");
    // "&nbsp;" goes before "&amp;", so an escaped one survives as text; no other entity is decoded.
    EXPECT_EQ(Formatter::classificationText("a &amp;nbsp; b", false), "a &nbsp; b");
    // Without HTML, only &nbsp; and &amp; are decoded; the two &nbsp; become spaces that then
    // collapse into one, while &lt;, &gt; and &#39; stay as written.
    EXPECT_EQ(Formatter::classificationText("x&nbsp;&nbsp;y &amp; &lt;z&gt; &#39;", false), "x y & &lt;z&gt; &#39;");
    // Every run of white space (CR LF, tabs, U+00A0, U+2003) becomes a single space, and the ends
    // are trimmed.
    EXPECT_EQ(Formatter::classificationText("  \r\n line\t\tone \u00A0\n\nline two \u2003 ", false),
              "line one line two");
    // Even as HTML, "<>" and a lone "<" are not tags, because a tag needs at least one character
    // other than ">" between its brackets.
    EXPECT_EQ(Formatter::classificationText("a<>b < c", true), "a<>b < c");
}

TEST(GmailBodyFormatterTests, NormalizeKeepsSingleEmptyLinesBetweenText) {
    // CR LF becomes LF, and lines are trimmed of blanks. Empty lines at either end are dropped,
    // and a run of three empty lines shrinks to one.
    EXPECT_EQ(Formatter::normalize("\r\n\r\n  a  \r\n\r\n\r\nb\n\n"), "a\n\nb");
    // A lone CR starts a new line, each U+00A0 becomes a space without collapsing, U+FFFC is
    // removed and the trailing blank line is dropped.
    EXPECT_EQ(Formatter::normalize("x\ry\u00A0\u00A0z\uFFFC\n\t \n"), "x\ny  z");
    // Input holding only blanks and line ends normalizes to the empty string.
    EXPECT_EQ(Formatter::normalize(" \n\t\n"), "");
    EXPECT_EQ(Formatter::normalize("a\n \n\u2003\nb"), "a\n\n\u2003\nb");  // only blanks and tabs are trimmed
}

TEST(GmailBodyFormatterTests, RenderedHtmlKeepsBlocksOnTheirOwnLines) {
    // Paragraphs and divs are set apart by an empty line, while <br> and <br/> give a single line
    // break.
    EXPECT_EQ(display("<p>One</p><p>Two</p>"), "One\n\nTwo");
    EXPECT_EQ(display("<div>a</div><div>b</div>text<br>next<br/>last"), "a\n\nb\n\ntext\nnext\nlast");
    // Inline tags vanish, and the white space between them, line breaks included, collapses to one
    // space.
    EXPECT_EQ(display("<b>bold</b>   <i>and</i>\n\n  <a href='https://x.example'>link</a>"), "bold and link");
    // Table cells are joined by tabs and rows are set apart by an empty line.
    EXPECT_EQ(display("<table><tr><td>Item</td><td>Price</td></tr><tr><td>Tea</td><td>3</td></tr></table>"),
              "Item\tPrice\n\nTea\t3");
    // Spacing inside <pre> survives rendering, but normalize still trims each line's leading
    // blanks.
    EXPECT_EQ(display("<pre>  keep   this\n  as is</pre>"), "keep   this\nas is");
    // List items take one line each, with no empty line between them.
    EXPECT_EQ(display("<ul><li>one</li><li>two</li></ul>"), "one\ntwo");
    // Named and numeric entities are decoded, as is &lt; in the rendered text.
    EXPECT_EQ(display("Caf&eacute; &amp; cr&egrave;me&nbsp;br&ucirc;l&eacute; &#8212; &lt;3"),
              "Caf\u00E9 & cr\u00E8me br\u00FBl\u00E9 \u2014 <3");
}

TEST(GmailBodyFormatterTests, HiddenContentNeverShows) {
    const std::string html =
        "<html><head><title>Secret title</title><style>p{color:red}</style>"
        "<script>var hidden = 'script text';</script></head><body>"
        "<p>Visible</p><script type='text/javascript'>document.write('also hidden')</script>"
        "<noscript>no script</noscript><template><p>template</p></template><p>End</p></body></html>";
    // Title, style, script, noscript and template contents are all dropped, leaving only the two
    // paragraphs.
    EXPECT_EQ(display(html), "Visible\n\nEnd");
    // The reader alone hides them as well, whatever the clean-up before it did.
    EXPECT_EQ(Formatter::normalize(*HtmlText::visibleText(html)), "Visible\n\nEnd");
    // SVG, iframe and object contents go too, and an upper-case SCRIPT whose end tag has a blank
    // before ">" is still recognized.
    EXPECT_EQ(display("<p>A</p><svg><text>drawing</text></svg><iframe src='x'>frame</iframe><object>o</object>"
                      "<SCRIPT>x</SCRIPT ><p>B</p>"),
              "A\n\nB");
}

// Each case gives an HTML body with its expected one-line classification text and its expected
// display text.
TEST(GmailBodyFormatterTests, HtmlReadsAsItsVisibleTextForClassificationAndDisplay) {
    struct Case {
        std::string html;
        std::string text;
        std::string displayText;
    };
    // The first case mixes a head, entities and a script between paragraphs.
    const Case cases[] = {
        {"<html><head><title>Document Title</title><style>strong { font-size: 110%; }</style></head><body>"
         "<p>Gr&uuml;&szlig;e aus <strong>Berlin</strong> &amp; M&uuml;nchen&nbsp;&lt;3 &#39;x&#39;</p>"
         "<script>track('open')</script><p>Bis bald</p></body></html>",
         "Gr\u00FC\u00DFe aus Berlin & M\u00FCnchen <3 'x' Bis bald",
         "Gr\u00FC\u00DFe aus Berlin & M\u00FCnchen <3 'x'\n\nBis bald"},
        {"a &amp;nbsp; b", "a &nbsp; b", "a &nbsp; b"},
        // A newsletter's preheader, and the other ways mail hides text.
        {"<div style=\"display:none;font-size:1px;max-height:0px;overflow:hidden\">Preheader text</div><p>Body</p>",
         "Body", "Body"},
        {"<p>a<span style=\"Visibility: Hidden\">x</span>b<span style=\"display: none !important\">x</span>c</p>"
         "<div style=\"MAX-HEIGHT:0; overflow : hidden\"><p>x</p></div><p hidden>x</p><p>d<span "
         "style=\"font-size:0px\">x</span></p>"
         "<br hidden><table style=\"display:none\"><tr><td>x</td></tr></table>",
         "abc d", "abc\n\nd"},
        // What only looks hidden stays: zero-size containers with sized children, clipping without a
        // zero height, visibility restored, and style text in the content.
        {"<table><tr><td style=\"font-size:0\"><div style=\"font-size:14px\">Column one</div>"
         "<div style=\"font-size:0.5em\">tiny</div></td></tr></table>"
         "<div style=\"max-height:0\">Unclipped</div><div style=\"overflow:hidden;max-height:10px\">Clipped</div>"
         "<span style=\"visibility:hidden\"><b style=\"visibility:visible\">Back</b></span>"
         "<p style=\"display:block\">set display:none here</p><p style=\"font-size:10px\" data-hidden=\"1\">End</p>",
         "Column one Unclipped Clipped Back set display:none here End",
         "Column one\n\nUnclipped\n\nClipped\n\nBack\n\nset display:none here\n\nEnd"},
    };
    // Both outputs are checked for every case, and the HTML is printed when one differs.
    for (const Case& each : cases) {
        EXPECT_EQ(Formatter::classificationText(each.html, true), each.text) << each.html;
        EXPECT_EQ(display(each.html), each.displayText) << each.html;
    }
}

TEST(GmailBodyFormatterTests, MarkupDeclarationsAreNotText) {
    // A newsletter's editor marks its regions, and Outlook's conditionals wrap what other readers show.
    const std::string newsletter =
        "<!DOCTYPE html><html><body><table><tr><td><!VR> <!EVR>Classified: bike for sale</td></tr></table>"
        "<![if !mso]><p>Shown outside Outlook</p><![endif]><!-- a comment --><p>a<!>b <!x y=\"1>c</p></body></html>";
    // "<!>" between a and b is removed without a space, and "<!x y=\"1>" ends at its first ">"
    // despite the open quote, which leaves "c" after the space.
    EXPECT_EQ(Formatter::classificationText(newsletter, true), "Classified: bike for sale Shown outside Outlook ab c");
    EXPECT_EQ(display(newsletter), "Classified: bike for sale\n\nShown outside Outlook\n\nab c");
    // A declaration is no tag: what looks like one inside a quoted value, a comment or text read as
    // written stays what it is.
    EXPECT_EQ(display("<p title=\"<!x>\">kept</p><p><!-- <!y> --></p><textarea><!z></textarea>"), "kept\n\n<!z>");
    // Inside script and style, "<!" starts no declaration, and their contents are dropped as a
    // whole.
    EXPECT_EQ(*HtmlText::visibleText("<script>a<!b</script>c<style>p<!x{}</style>d"), "cd");
    // A declaration ends at the first ">", whatever it is in, or else at the end.
    EXPECT_EQ(display("<p>before</p><!x <p>after</p>"), "before\n\nafter");
    EXPECT_EQ(display("<p>before</p><!unclosed after"), "before");
}

TEST(GmailBodyFormatterTests, AMetaCharsetCannotChangeHowUtf8IsRead) {
    // The declared Latin-1 and windows-1252 charsets are ignored, and the bytes are still read as
    // UTF-8, emoji included.
    EXPECT_EQ(display("<meta charset='iso-8859-1'><p>na\u00EFve \u2014 \U0001F600</p>"),
              "na\u00EFve \u2014 \U0001F600");
    EXPECT_EQ(display("<meta http-equiv='Content-Type' content='text/html; charset=windows-1252'>\u00E9"), "\u00E9");
}

TEST(GmailBodyFormatterTests, HostileMarkupEndsPromptlyInTheTagStrippingFallback) {
    // 5000 unclosed "<script" openings come before ordinary markup.
    std::string scripts;
    for (int i = 0; i < 5000; ++i) {
        scripts += "<script";
    }
    const auto started = std::chrono::steady_clock::now();
    // Every unclosed opening is dropped, and the rest still renders.
    EXPECT_EQ(display(scripts + "<p>Hello</p> world<br>next"), "Hello world\nnext");
    std::string opens(200'000, '<');
    // 200,000 "<" characters with no ">" stay in the display text verbatim.
    EXPECT_EQ(display(opens + "text"), opens + "text");  // nothing closes, so nothing is a tag
    // A guard against hangs, not a speed target: each of these once took minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

    // 100,000 levels of nested div and span must render without failing on depth.
    std::string deep;
    for (int i = 0; i < 100'000; ++i) {
        deep += "<div><span>";
    }
    EXPECT_EQ(display(deep + "bottom"), "bottom");
}

TEST(GmailBodyFormatterTests, RenderingNeverFetchesAnything) {
    // A local server answers any request with an entity declaration, so a fetch would both show in
    // its count and could change the text.
    test::LoopbackHttpServer server([](const test::TestHttpRequest&, test::ResponseWriter& writer) {
        writer.respond(200, "<!ENTITY x 'fetched'>");
    });
    const std::string at = server.baseUrl();
    // The page points at the server from a DTD, a stylesheet instruction, link, base, backgrounds,
    // CSS url(), images, srcset, picture, video, audio, iframe, object, embed and script, and uses
    // an undefined entity &x;.
    const std::string html = "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"" + at +
                             "/dtd\">"
                             "<?xml-stylesheet href=\"" +
                             at +
                             "/xsl\"?>"
                             "<html><head><link rel=stylesheet href='" +
                             at + "/css'><base href='" + at +
                             "/'></head>"
                             "<body background='" +
                             at + "/bg' style=\"background:url(" + at +
                             "/style)\">"
                             "<img src='" +
                             at + "/pixel.gif'><img srcset='" + at + "/set 2x'><picture><source srcset='" + at +
                             "/p'></picture>"
                             "<video poster='" +
                             at + "/poster' src='" + at + "/v'></video><audio src='" + at +
                             "/a'></audio>"
                             "<iframe src='" +
                             at + "/frame'></iframe><object data='" + at +
                             "/object'></object>"
                             "<embed src='" +
                             at + "/embed'><script src='" + at +
                             "/js'></script>"
                             "<table background='" +
                             at + "/table'><tr><td>Photo &x;</td></tr></table></body></html>";
    const std::string text = display(html);
    EXPECT_NE(text.find("Photo"), std::string::npos);
    // visibleText still returns a value for this page.
    EXPECT_TRUE(HtmlText::visibleText(html));
    // Not one of the references was requested.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(GmailBodyFormatterTests, TagScanningMatchesTheTagPattern) {
    // The scanner stands in for "<[^>]+>" and "<([^>]+)>"; on any text it must find what they find.
    const Regex tag("<[^>]+>");
    const Regex bracketed("<([^>]+)>");
    // A fixed seed makes the 3000 random samples the same on every run; each sample has 0 to 23
    // pieces drawn from the alphabet, multi-byte characters included.
    std::mt19937 random(7);
    const std::vector<std::string> alphabet = {"<", ">", "a", " ", "\n", "\u00E9", "<>", "\U0001F600"};
    for (int round = 0; round < 3000; ++round) {
        std::string sample;
        const int length = static_cast<int>(random() % 24);
        for (int i = 0; i < length; ++i) {
            sample += alphabet[random() % alphabet.size()];
        }
        // Replacing every tag with a space must give the same string as the regular expression
        // does.
        EXPECT_EQ(MarkupTags::replacingAll(sample, " "), tag.replacingAll(sample, " ")) << sample;
        const icu::UnicodeString unicode = text::toUnicode(sample);
        // The regular expression works on UTF-16 text, so its positions are in UTF-16 units.
        const auto matches = bracketed.matches(unicode);
        const auto found = MarkupTags::find(sample);
        ASSERT_EQ(found.has_value(), !matches.empty()) << sample;
        if (found) {
            // The scanner reports byte offsets into the UTF-8 sample, so its span is compared with
            // the regex match converted back to UTF-8.
            EXPECT_EQ(sample.substr(found->first, found->second - found->first),
                      text::toUtf8(unicode.tempSubStringBetween(matches[0].start, matches[0].end)));
        }
    }
}

TEST(GmailBodyFormatterTests, EveryPatternCompilesAsQuoted) {
    std::vector<const Regex*> all = Formatter::patterns();
    const auto fromHeader = FromHeader::patterns();
    all.insert(all.end(), fromHeader.begin(), fromHeader.end());
    // The formatter and the From header parser compile three patterns between them.
    EXPECT_EQ(all.size(), 3u);
    // To catch a lost or doubled backslash.
    EXPECT_EQ(Formatter::patterns().at(1)->pattern(), "(?i)<br\\s*/?>");
}

}  // namespace
}  // namespace nudgerly
