// Speed of the HTML reader: whole pages from files, and inputs shaped to make
// a careless reader slow down more than linearly.
//
//   html_bench FILE...     parses each file (best of 3 runs)
//   html_bench --shapes [MB]
//                          each shape at MB / 4 and at MB megabytes (default 20);
//                          a linear reader takes the same time per byte at both
//
// Prints one line per measurement: the input, its size, the best time, the
// speed, the tags and attributes found, and the peak resident size so far.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "net/gSocketHtml.h"

namespace {

struct TMeasure {
  double seconds = 0;
  int tags = 0;
  size_t attributes = 0;
};

TMeasure Measure(const std::string& html, int runs) {
  TMeasure best;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    THtmlParser parser(html);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (run == 0 || seconds < best.seconds) best.seconds = seconds;
    best.tags = parser.Count();
    best.attributes = 0;
    for (int i = 0; i < parser.Count(); ++i) best.attributes += parser.TagAt(i)->Attributes().size();
  }
  return best;
}

long PeakResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void Report(const std::string& name, const std::string& html, const TMeasure& m) {
  const double mb = static_cast<double>(html.size()) / (1024.0 * 1024.0);
  std::printf("%-28s %8.2f MB %9.3f s %8.1f MB/s %9d tags %9zu attributes %7ld MB peak\n",
              name.c_str(), mb, m.seconds, mb / m.seconds, m.tags, m.attributes,
              PeakResidentKb() / 1024);
  std::fflush(stdout);
}

std::string Repeat(size_t bytes, const std::function<std::string(size_t)>& piece) {
  std::string text;
  for (size_t n = 0; text.size() < bytes; ++n) text += piece(n);
  return text;
}

// "k<n>=v ", built in steps: g++ 12 warns falsely about the inlined "k" + ...
std::string Attribute(size_t n) {
  std::string text = "k";
  text += std::to_string(n);
  text += "=v ";
  return text;
}

struct TShape {
  const char* name;
  std::function<std::string(size_t)> make;  // about this many bytes
};

const std::vector<TShape>& Shapes() {
  static const std::vector<TShape> shapes = {
      {"lone <", [](size_t b) { return std::string(b, '<'); }},
      {"lone >", [](size_t b) { return std::string(b, '>'); }},
      {"<a restarted", [](size_t b) { return Repeat(b, [](size_t) { return "<a "; }); }},
      {"<br> line breaks", [](size_t b) { return Repeat(b, [](size_t) { return "x<br>"; }); }},
      {"unclosed tag", [](size_t b) { return "<a " + Repeat(b, Attribute); }},
      {"attributes, falling", [](size_t b) {
         return "<a " + Repeat(b, [b](size_t n) { return Attribute(b - n); }) + ">";
       }},
      {"valueless words", [](size_t b) { return "<a " + Repeat(b, [](size_t) { return "w "; }) + "=x>"; }},
      {"&amp; in a value", [](size_t b) { return "<a v=\"" + Repeat(b, [](size_t) { return "&amp;"; }) + "\">"; }},
      {"&quot; in a value", [](size_t b) { return "<a v=" + Repeat(b, [](size_t) { return "&quot;"; }) + ">"; }},
      {"small tags", [](size_t b) { return Repeat(b, [](size_t n) { return "<p class=c" + std::to_string(n % 10) + ">t</p>"; }); }},
  };
  return shapes;
}

int RunShapes(double megabytes) {
  const size_t large = static_cast<size_t>(megabytes * 1024 * 1024);
  for (const TShape& shape : Shapes()) {
    double perByte[2] = {};
    for (int i = 0; i < 2; ++i) {
      const std::string html = shape.make(i == 0 ? large / 4 : large);
      const TMeasure m = Measure(html, 3);
      Report(shape.name, html, m);
      perByte[i] = m.seconds / static_cast<double>(html.size());
    }
    std::printf("%-28s time per byte, large / small: %.2f\n", shape.name, perByte[1] / perByte[0]);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--shapes") == 0) {
    return RunShapes(argc >= 3 ? std::atof(argv[2]) : 20.0);
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: html_bench FILE... | html_bench --shapes [MB]\n");
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Report(argv[i], html, Measure(html, 3));
  }
  return 0;
}
