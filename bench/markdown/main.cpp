// markdown_bench: renders the same corpus (the CommonMark suite inputs repeated, plus generated
// long documents with headings, lists, links, emphasis, code and tables; about 8 MB) with our
// engine and with md4c, plain and with the table, strikethrough, autolink and task-list
// extensions (md4c with its matching flags).
//   warm: both engines in this process, best of the rounds: MB/s and the time ratio.
//   cold: a fresh process per round, spawned by the bench, that reads the corpus file with one
//         read, renders it and writes nothing: best wall time and peak resident memory, for the
//         8 MB corpus and for a 10 KB document. Ours renders in one pass as velto-md does, and
//         (the "tree" figures) with the whole tree built first, as the front end does.
//   front: velto-md --front --sourcepos --preview --math --toc (the preview's front end) against
//         velto-md --unsafe (the engine alone), a fresh process per round with the 8 MB corpus
//         on standard input and the output discarded: best wall time of each and their ratio.
// Prints "name: value unit" lines. Usage: markdown_bench [rounds]
// VELTO_BENCH_ONLY=plain, gfm or front runs one part.
#include "markdown/engine/core_extensions.h"
#include "markdown/engine/html.h"
#include "markdown/engine/parser.h"

#include "markdown/front/FrontCorpus.h"

#include <md4c-html.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <malloc.h>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char kSuitePath[] = VELTO_SOURCE_DIR "/tests/npm/node_modules/commonmark-spec/spec.txt";

// The markdown parts of the suite's examples, one after another.
std::string suiteInputs() {
  std::string out;
  for (const std::string &example : velto::front_corpus::commonMarkExamples(kSuitePath))
    out += example + "\n";
  return out;
}

struct Rng {
  unsigned long long s = 88172645463325252ull;
  unsigned next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return unsigned(s >> 11);
  }
  unsigned below(unsigned n) { return next() % n; }
};

std::string words(Rng &rng, int count) {
  static const char *const kWords[] = {"markdown", "engine", "render", "the", "of", "a", "quick", "brown", "fox",
                                       "document", "preview", "table", "list", "link", "value", "and", "text",
                                       "über", "naïve", "code", "writer", "line", "page", "with"};
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i)
      out += ' ';
    const char *w = kWords[rng.below(sizeof kWords / sizeof *kWords)];
    switch (rng.below(24)) {
    case 0: out += std::string("*") + w + "*"; break;
    case 1: out += std::string("**") + w + "**"; break;
    case 2: out += std::string("`") + w + "`"; break;
    case 3: out += std::string("[") + w + "](https://example.com/" + w + ")"; break;
    case 4: out += std::string("~~") + w + "~~"; break;
    case 5: out += std::string("www.") + w + ".com"; break;
    case 6: out += std::string("[") + w + "][ref" + std::to_string(rng.below(20)) + "]"; break;
    case 7: out += std::string(w) + " &amp; <span>" + w + "</span>"; break;
    default: out += w;
    }
  }
  return out;
}

std::string generatedDocuments(size_t targetBytes) {
  Rng rng;
  std::string out;
  for (int i = 0; i < 20; ++i)
    out += "[ref" + std::to_string(i) + "]: https://example.com/r" + std::to_string(i) + " \"Title " + std::to_string(i) + "\"\n";
  out += "\n";
  while (out.size() < targetBytes) {
    switch (rng.below(9)) {
    case 0:
      out += std::string(rng.below(3) + 1, '#') + " " + words(rng, 5) + "\n\n";
      break;
    case 1: {
      int items = int(rng.below(6)) + 2;
      for (int k = 0; k < items; ++k)
        out += (rng.below(2) ? "- " : "1. ") + words(rng, 10) + "\n" + (rng.below(4) == 0 ? "  - " + words(rng, 6) + "\n" : "");
      out += "\n";
      break;
    }
    case 2:
      out += "```js\n";
      for (int k = 0; k < 6; ++k)
        out += "const x" + std::to_string(k) + " = f(a, b) < 3 && \"s\";\n";
      out += "```\n\n";
      break;
    case 3: {
      out += "| name | value | note |\n|:-----|:-----:|-----:|\n";
      int rows = int(rng.below(8)) + 3;
      for (int k = 0; k < rows; ++k)
        out += "| " + words(rng, 2) + " | " + std::to_string(rng.below(1000)) + " | " + words(rng, 3) + " |\n";
      out += "\n";
      break;
    }
    case 4:
      out += "> " + words(rng, 20) + "\n> " + words(rng, 12) + "\n\n";
      break;
    case 5:
      out += "- [ ] " + words(rng, 6) + "\n- [x] " + words(rng, 6) + "\n\n";
      break;
    default:
      out += words(rng, 40) + "\n" + words(rng, 30) + "\n\n";
      break;
    }
  }
  return out;
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Our engine as velto-md runs it (one pass: each block written and freed as soon as its inlines
// are parsed), or with the whole tree built first and then rendered, as the front end does.
// A cold round releases its copy of the text once it is fed (releaseInput), as velto-md does.
double timeOurs(std::string &corpus, bool extensions, size_t *outSize, bool wholeTree = false,
                bool releaseInput = false) {
  static const char *const kExtensions[] = {"autolink", "strikethrough", "table", "tasklist"};
  auto start = std::chrono::steady_clock::now();
  int options = extensions ? CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE : 0;
  cmark_block_parser *parser = cmark_block_parser_new(options);
  if (extensions)
    for (const char *name : kExtensions)
      cmark_block_parser_attach(parser, cmark_find_syntax_extension(name));
  cmark_block_parser_feed(parser, corpus.data(), corpus.size());
  const size_t corpusSize = corpus.size();
  if (releaseInput)
    std::string().swap(corpus);
  char *html = nullptr;
  if (wholeTree) {
    cmark_node *doc = cmark_block_parser_finish(parser);
    html = cmark_render_html(doc, CMARK_OPT_UNSAFE, nullptr);
    cmark_node_free(doc);
  } else {
    html = cmark_block_parser_render_html(parser, CMARK_OPT_UNSAFE, nullptr, corpusSize);
  }
  *outSize = std::char_traits<char>::length(html);
  cmark_default_mem.free(html);
  cmark_block_parser_free(parser);
  return seconds(start);
}

void collect(const MD_CHAR *text, MD_SIZE size, void *userdata) { static_cast<std::string *>(userdata)->append(text, size); }

double timeMd4c(const std::string &corpus, bool extensions, size_t *outSize) {
  auto start = std::chrono::steady_clock::now();
  std::string out;
  unsigned flags = extensions ? (MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEAUTOLINKS | MD_FLAG_TASKLISTS) : 0;
  md_html(corpus.data(), MD_SIZE(corpus.size()), collect, &out, flags, 0);
  *outSize = out.size();
  return seconds(start);
}


// The corpus file read with one read call, as a program that renders a file would.
std::string readFile(const char *path) {
  std::string text;
  FILE *file = std::fopen(path, "rb");
  if (!file)
    return text;
  struct stat status {};
  if (fstat(fileno(file), &status) == 0)
    text.resize(size_t(status.st_size));
  text.resize(std::fread(text.data(), 1, text.size(), file));
  std::fclose(file);
  return text;
}

// The child of a cold round: renders the file once with one engine. The process's own start-up
// is part of the measured time, as it is for any program run once per document.
int runChild(const char *engine, const char *mode, const char *path) {
  const bool extensions = std::strcmp(mode, "gfm") == 0;
  std::string text = readFile(path);
  const bool empty = text.empty();
  size_t size = 0;
  if (std::strncmp(engine, "velto", 5) == 0) {
    cmark_gfm_core_extensions_ensure_registered();
    timeOurs(text, extensions, &size, std::strcmp(engine, "velto_tree") == 0, true);
  } else {
    timeMd4c(text, extensions, &size);
  }
  // The peak resident memory of this process image alone (ru_maxrss would also count the
  // parent's image the child was forked from).
  long peakKB = 0;
  if (FILE *status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status))
      if (std::sscanf(line, "VmHWM: %ld kB", &peakKB) == 1)
        break;
    std::fclose(status);
  }
  std::printf("%ld\n", peakKB);
  return size > 0 || empty ? 0 : 1;
}

struct ColdFigure {
  double seconds = 1e9;
  long peakKB = 0;
};

// Best wall time and the peak resident memory of `rounds` fresh processes.
ColdFigure coldRounds(const char *self, const char *engine, const char *mode, const std::string &path, int rounds) {
  ColdFigure figure;
  for (int r = 0; r < rounds; ++r) {
    int channel[2];
    if (pipe(channel) != 0)
      return figure;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      dup2(channel[1], STDOUT_FILENO);
      close(channel[0]);
      close(channel[1]);
      execl(self, self, "--child", engine, mode, path.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    close(channel[1]);
    int status = 0;
    const bool ran = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const double elapsed = seconds(start);
    char report[64] = {};
    const ssize_t got = read(channel[0], report, sizeof report - 1);
    close(channel[0]);
    if (!ran || got <= 0) {
      std::fprintf(stderr, "cold round of %s failed\n", engine);
      return figure;
    }
    figure.seconds = std::min(figure.seconds, elapsed);
    figure.peakKB = std::max(figure.peakKB, std::atol(report));
  }
  return figure;
}

#ifdef VELTO_MD_PATH
// Best wall time of `rounds` runs of velto-md with `arguments`, each a fresh process reading the
// file on standard input and writing to /dev/null.
double coldVeltoMd(const std::vector<const char *> &arguments, const std::string &path, int rounds) {
  double best = 1e9;
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(VELTO_MD_PATH));
  for (const char *argument : arguments)
    argv.push_back(const_cast<char *>(argument));
  argv.push_back(nullptr);
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      const int input = open(path.c_str(), O_RDONLY);
      const int output = open("/dev/null", O_WRONLY);
      if (input < 0 || output < 0)
        _exit(126);
      dup2(input, STDIN_FILENO);
      dup2(output, STDOUT_FILENO);
      execv(VELTO_MD_PATH, argv.data());
      _exit(127);
    }
    int status = 0;
    const bool ran = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const double elapsed = seconds(start);
    if (!ran) {
      std::fprintf(stderr, "velto-md %s failed\n", arguments.front());
      return 1e9;
    }
    best = std::min(best, elapsed);
  }
  return best;
}
#endif

}  // namespace

int main(int argc, char **argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known
  if (argc == 5 && std::strcmp(argv[1], "--child") == 0)
    return runChild(argv[2], argv[3], argv[4]);
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const char *only = std::getenv("VELTO_BENCH_ONLY");  // "plain", "gfm" or "front": one part only

  std::string suite = suiteInputs();
  std::string corpus;
  if (suite.empty())
    std::fprintf(stderr, "note: CommonMark suite not found at %s; using generated documents only\n", kSuitePath);
  while (!suite.empty() && corpus.size() < 3u * 1024 * 1024)
    corpus += suite;
  corpus += generatedDocuments(size_t(5.4 * 1024 * 1024));
  double mb = double(corpus.size()) / (1024.0 * 1024.0);
  std::printf("corpus: %.2f MB\n", mb);
  if (const char *dump = std::getenv("VELTO_BENCH_DUMP_CORPUS")) {
    std::ofstream(dump, std::ios::binary) << corpus;
    return 0;
  }

  // Cold: one process per round, reading the corpus from a file.
  char pattern[] = "/tmp/velto-bench-XXXXXX";
  const char *dir = mkdtemp(pattern);
  if (!dir) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string bigPath = std::string(dir) + "/corpus.md";
  const std::string smallPath = std::string(dir) + "/small.md";
  std::ofstream(bigPath, std::ios::binary) << corpus;
  std::ofstream(smallPath, std::ios::binary) << generatedDocuments(10 * 1024);
  char self[4096];
  const ssize_t selfLength = readlink("/proc/self/exe", self, sizeof self - 1);
  if (selfLength <= 0) {
    std::perror("readlink /proc/self/exe");
    return 1;
  }
  self[selfLength] = '\0';
  const int coldRoundCount = std::max(rounds, 5);
#ifdef VELTO_MD_PATH
  if (!only || std::strcmp(only, "front") == 0) {
    // Best of five rounds each; the two commands alternate, so a burst of load elsewhere hits
    // both alike.
    double front = 1e9, engine = 1e9;
    for (int r = 0; r < 5; ++r) {
      front = std::min(front, coldVeltoMd({"--front", "--sourcepos", "--preview", "--math", "--toc"}, bigPath, 1));
      engine = std::min(engine, coldVeltoMd({"--unsafe"}, bigPath, 1));
    }
    std::printf("cold_8mb_front_time: %.4f s\n", front);
    std::printf("cold_8mb_unsafe_time: %.4f s\n", engine);
    std::printf("front_vs_engine_8mb_ratio: %.2f x\n", front / engine);
  }
#endif
  for (const char *mode : {"plain", "gfm"}) {
    if (only && std::strcmp(only, mode) != 0)
      continue;
    for (const auto &[label, path, bytes] : {std::tuple{"8mb", bigPath, corpus.size()},
                                            std::tuple{"10kb", smallPath, size_t(10 * 1024)}}) {
      const ColdFigure ours = coldRounds(self, "velto", mode, path, coldRoundCount);
      const ColdFigure peer = coldRounds(self, "md4c", mode, path, coldRoundCount);
      const ColdFigure tree = coldRounds(self, "velto_tree", mode, path, coldRoundCount);
      std::printf("cold_%s_%s_velto_time: %.4f s\n", mode, label, ours.seconds);
      std::printf("cold_%s_%s_md4c_time: %.4f s\n", mode, label, peer.seconds);
      std::printf("cold_%s_%s_time_ratio: %.2f x\n", mode, label, ours.seconds / peer.seconds);
      std::printf("cold_%s_%s_velto_peak_memory: %.1f MB\n", mode, label, double(ours.peakKB) / 1024.0);
      std::printf("cold_%s_%s_md4c_peak_memory: %.1f MB\n", mode, label, double(peer.peakKB) / 1024.0);
      std::printf("cold_%s_%s_velto_peak_memory_per_input: %.1f x\n", mode, label,
                  double(ours.peakKB) * 1024.0 / double(bytes));
      std::printf("cold_%s_%s_velto_tree_time: %.4f s\n", mode, label, tree.seconds);
      std::printf("cold_%s_%s_velto_tree_peak_memory: %.1f MB\n", mode, label, double(tree.peakKB) / 1024.0);
      std::printf("cold_%s_%s_velto_tree_peak_memory_per_input: %.1f x\n", mode, label,
                  double(tree.peakKB) * 1024.0 / double(bytes));
    }
  }
  std::remove(bigPath.c_str());
  std::remove(smallPath.c_str());
  rmdir(dir);

  // Warm: both engines in this process, with freed memory kept in the process: on virtual
  // machines fresh pages cost more than the parsing itself and would drown the comparison in noise.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TOP_PAD, 64 << 20);
  cmark_gfm_core_extensions_ensure_registered();
  for (bool extensions : {false, true}) {
    const char *mode = extensions ? "gfm" : "plain";
    if (only && std::string(only) != mode)
      continue;
    double ours = 1e9, peer = 1e9;
    size_t oursSize = 0, peerSize = 0;
    for (int r = 0; r < rounds; ++r) {
      ours = std::min(ours, timeOurs(corpus, extensions, &oursSize));
      peer = std::min(peer, timeMd4c(corpus, extensions, &peerSize));
    }
    std::printf("warm_%s_velto_speed: %.1f MB/s\n", mode, mb / ours);
    std::printf("warm_%s_md4c_speed: %.1f MB/s\n", mode, mb / peer);
    std::printf("warm_%s_time_ratio: %.2f x\n", mode, ours / peer);
  }
  return 0;
}
