// Renders a realistic 1 MiB HTML mail (a newsletter: nested layout tables, inline styles, a style
// sheet, many links and images) to the display text the detail pane shows, and turns the same mail,
// HTML only, into the message the classifier and the detail pane read. The anchor beside them is
// libxml2 alone building its tree of the same document and reading the tree's text: the floor under
// any reading of it. After the timed runs (wall and processor time) the benchmark runs itself again
// under callgrind (when valgrind is installed) and prints the instructions of one rendering of the
// 1 MiB mail beside the anchor's. Target: at most 1.2 times the anchor's instructions.
// Usage: GmailBodyBench [google-benchmark flags]
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include "CallgrindCounts.h"
#include "ProcessorTime.h"
#include "core/Base64.h"
#include "files/TempDir.h"
#include "sources/gmail/GmailThreadConversion.h"
#include "sources/gmail/mime/GmailBodyFormatter.h"

namespace {

// Builds a synthetic newsletter of a chosen size by appending numbered story rows between a fixed
// head and footer, then feeds that one document to three Google Benchmark cases: the program's
// HTML-to-display-text path, the conversion of an HTML-only Gmail message, and libxml2's tree
// text. main works in two modes, chosen by whether valgrind is present. Normally it runs the timed
// cases and then launches this same executable under callgrind. In that child run it only performs
// the framed stretches and exits. The parent then reads the main thread's dumps and takes the
// median of each label's three counts.
std::string newsletterItem(int index) {
    const std::string n = std::to_string(index);
    return R"(<tr><td style="padding:12px 24px;border-bottom:1px solid #e5e5e5;font-family:Helvetica,Arial,sans-serif">)"
           R"(<table role="presentation" width="100%" cellpadding="0" cellspacing="0" border="0"><tr>)"
           R"(<td width="120" valign="top" style="padding-right:16px"><a href="https://news.example.com/story/)" +
           n +
           R"(?utm_source=mail&amp;utm_medium=email&amp;utm_campaign=weekly" target="_blank">)"
           R"(<img src="https://cdn.example.com/images/story-)" +
           n + R"(.jpg" width="120" height="80" alt="Story )" + n +
           R"(" style="display:block;border:0;border-radius:4px"></a></td>)"
           R"(<td valign="top" style="font-size:15px;line-height:22px;color:#333333">)"
           R"(<h3 style="margin:0 0 6px 0;font-size:18px;color:#111111"><a href="https://news.example.com/story/)" +
           n + R"(" style="color:#111111;text-decoration:none">Headline number )" + n +
           R"( about the week&rsquo;s events</a></h3>)"
           R"(<p style="margin:0 0 8px 0">Here is a short summary of story )" +
           n +
           R"(, with <b>bold</b> words, <a href="https://example.com/a?x=1&amp;y=2" style="color:#0066cc">a link</a>)"
           R"( and&nbsp;a few more words to read before the next item &mdash; like a real newsletter would.</p>)"
           R"(<p style="margin:0"><a href="https://news.example.com/share/)" +
           n +
           R"(" style="color:#0066cc;font-size:13px">Share</a> &middot; )"
           R"(<a href="https://news.example.com/save/)" +
           n +
           R"(" style="color:#0066cc;font-size:13px">Save</a></p>)"
           R"(</td></tr></table></td></tr>)"
           "\n";
}

std::string realisticHtmlMail(std::size_t bytes) {
    std::string html =
        R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>Weekly digest</title><style type="text/css">)"
        R"(body{margin:0;padding:0} .wrapper{width:100%;background:#f4f4f4} @media only screen and (max-width:600px){)"
        R"(.inner{width:100%!important} .stack{display:block!important;width:100%!important}})"
        R"(</style></head><body style="margin:0;padding:0;background-color:#f4f4f4">)"
        R"(<div style="display:none;max-height:0;overflow:hidden">This week's top stories, picked for you.</div>)"
        R"(<table class="wrapper" role="presentation" width="100%" cellpadding="0" cellspacing="0" border="0"><tr><td align="center">)"
        R"(<table class="inner" role="presentation" width="600" cellpadding="0" cellspacing="0" border="0" style="background:#ffffff">)"
        R"(<tr><td style="padding:24px;font-size:24px;font-weight:bold">The Weekly Digest</td></tr>)"
        "\n";
    const std::string footer =
        R"(<tr><td style="padding:24px;font-size:12px;color:#888888">You are receiving this because you subscribed.)"
        R"( <a href="https://news.example.com/unsubscribe?u=abc&amp;id=def" style="color:#888888">Unsubscribe</a></td></tr>)"
        R"(</table></td></tr></table><img src="https://track.example.com/open.gif?u=abc" width="1" height="1" alt="">)"
        R"(</body></html>)";
    // The check comes before each append, so items are added until head plus footer reach `bytes`.
    // The result is at least `bytes` long and overshoots by less than one item. When `bytes` is
    // below the head and footer alone, no item is added.
    for (int index = 1; html.size() + footer.size() < bytes; ++index) {
        html += newsletterItem(index);
    }
    html += footer;
    return html;
}

// Both the timed case and the counted stretch call this one function, so the wall time and the
// instruction count cover the same work: rendering, then normalizing.
std::string displayText(const std::string& html) {
    return nudgerly::GmailBodyFormatter::normalize(nudgerly::GmailBodyFormatter::renderHTML(html));
}

// libxml2's tree of the document and the text of its root; the text's length.
std::size_t libxml2TreeText(const std::string& html) {
    // RECOVER lets libxml2 build a tree from sloppy markup. NONET forbids network fetches, and
    // NOERROR/NOWARNING keep the parser's reports off the output.
    constexpr int options = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;
    xmlDoc* document = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", options);
    // The root's content is the concatenated text of all its descendants. Taking only its length
    // keeps the anchor's work to parsing plus one text walk.
    xmlChar* text = xmlNodeGetContent(xmlDocGetRootElement(document));
    const std::size_t length = text == nullptr ? 0 : xmlStrlen(text);
    xmlFree(text);
    xmlFreeDoc(document);
    return length;
}

void renderRealisticHtmlMail(benchmark::State& state) {
    const std::string html = realisticHtmlMail(static_cast<std::size_t>(state.range(0)));
    // Holds the length from the last iteration only. It is reported as the `text_bytes` counter so
    // a change in output size shows beside the timing.
    std::size_t characters = 0;
    for (auto _ : state) {
        const std::string text = displayText(html);
        characters = text.size();
        benchmark::DoNotOptimize(text);
    }
    // Throughput is counted over the input HTML, not the shorter output. For example, 10
    // iterations of 1 MiB report 10 MiB processed.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(html.size()));
    state.counters["text_bytes"] = static_cast<double>(characters);
}
// The two sizes are 1 MiB (1 << 20 = 1048576 bytes) and 64 KiB (64 << 10 = 65536).
// MeasureProcessCPUTime counts processor time over all of the process's threads, while UseRealTime
// makes wall time the reported time.
BENCHMARK(renderRealisticHtmlMail)
    ->Arg(1 << 20)
    ->Arg(64 << 10)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void convertHtmlOnlyMail(benchmark::State& state) {
    const std::string html = realisticHtmlMail(static_cast<std::size_t>(state.range(0)));
    // The body is base64url-encoded, as the Gmail API delivers it, so each conversion also pays
    // for decoding the 1 MiB before rendering.
    const nudgerly::GmailMessage message{
        .id = "m",
        .internalDate = "1",
        .payload = {.mimeType = "text/html",
                    .headers = {{"Content-Type", "text/html; charset=utf-8"}},
                    .body = nudgerly::GmailBody{nudgerly::Base64::encodeUrlSafe(html)}},
    };
    for (auto _ : state) {
        benchmark::DoNotOptimize(nudgerly::GmailThreadConversion::message(message, "me@example.com"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(html.size()));
}
BENCHMARK(convertHtmlOnlyMail)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void anchorLibxml2TreeText(benchmark::State& state) {
    const std::string html = realisticHtmlMail(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(libxml2TreeText(html));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(html.size()));
}
BENCHMARK(anchorLibxml2TreeText)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Under callgrind: each side once untimed (first-use set-up), then three counted runs of each.
void countInstructions() {
    namespace callgrind = nudgerly::bench::callgrind;
    const std::string html = realisticHtmlMail(1 << 20);
    benchmark::DoNotOptimize(displayText(html));
    benchmark::DoNotOptimize(libxml2TreeText(html));
    // Each stretch starts by zeroing every thread's counts, so each dump holds only that stretch.
    // Alternating the two sides within a round puts both under the same conditions, and three
    // rounds give three counts per label.
    for (int round = 0; round < 3; ++round) {
        callgrind::begin();
        benchmark::DoNotOptimize(displayText(html));
        callgrind::end("ours");
        callgrind::begin();
        benchmark::DoNotOptimize(libxml2TreeText(html));
        callgrind::end("anchor");
    }
}

// Takes the vector by value, so sorting leaves the caller's data alone. With three counts it
// returns index 1, the middle one; with an even count it returns the upper of the two middle
// values.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    namespace callgrind = nudgerly::bench::callgrind;
    // In the child launched under callgrind, the timed benchmarks are skipped: only the counted
    // stretches run, and the exit status tells the parent whether the run succeeded.
    if (callgrind::active()) {
        countInstructions();
        return 0;
    }
    std::printf("GmailBodyBench: %s at start\n", nudgerly::bench::loadText().c_str());
    benchmark::Initialize(&argc, argv);
    // Any flag that Initialize did not consume is reported, and the run stops with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const nudgerly::test::TempDir counts;
    // /proc/self/exe resolves to this executable, so callgrind reruns the same binary with no
    // arguments. A missing valgrind is not treated as failure, and the program exits 0.
    if (!callgrind::run({std::filesystem::read_symlink("/proc/self/exe").string()}, counts.path())) {
        std::printf("instructions: not counted (valgrind did not run)\n");
        return 0;
    }
    const auto instructions = callgrind::mainThreadCounts(counts.path());
    // Checking both labels first also guarantees that median never sees an empty vector.
    if (!instructions.contains("ours") || !instructions.contains("anchor")) {
        std::printf("instructions: callgrind wrote no counts\n");
        return 1;
    }
    const double ours = median(instructions.at("ours"));
    const double anchor = median(instructions.at("anchor"));
    // Counts are printed in millions with the ratio beside them. For example, 118M ours against
    // 100M anchor prints 1.18x, which meets the 1.2 target.
    std::printf("1 MiB mail to display text, instructions (callgrind): ours %.1fM, anchor %.1fM, %.2fx\n", ours / 1e6,
                anchor / 1e6, ours / anchor);
    std::printf("target at most 1.2x the anchor's instructions: %s; %s at the end\n",
                ours / anchor <= 1.2 ? "met" : "MISSED", nudgerly::bench::loadText().c_str());
    return 0;
}
