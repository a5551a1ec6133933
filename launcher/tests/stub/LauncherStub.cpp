// Stands in for the main program: appends its arguments after its own name, one per line
// after a count line, to the file named by TX_STUB_RECORD, then exits with TX_STUB_EXIT, or
// is ended by the signal TX_STUB_SIGNAL names. With TX_STUB_WAIT it appends "ready <pid>" and
// waits until a signal ends it, appending "signal <number>" first.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace {
const char* gRecord = nullptr;

void OnSignal(int sig) {
    if (FILE* out = std::fopen(gRecord, "a")) {
        std::fprintf(out, "signal %d\n", sig);
        std::fclose(out);
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}
} // namespace

int main(int argc, char** argv) {
    if (const char* record = std::getenv("TX_STUB_RECORD")) {
        if (FILE* out = std::fopen(record, "w")) {
            std::fprintf(out, "%d\n", argc - 1);
            for (int i = 1; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
            std::fclose(out);
        }
    }
    gRecord = std::getenv("TX_STUB_RECORD");
    if (gRecord && std::getenv("TX_STUB_WAIT")) {
        for (int s : {SIGTERM, SIGINT, SIGHUP}) std::signal(s, &OnSignal);
        if (FILE* out = std::fopen(gRecord, "a")) {
            std::fprintf(out, "ready %d\n", static_cast<int>(::getpid()));
            std::fclose(out);
        }
        for (;;) ::pause();
    }
    if (const char* signal = std::getenv("TX_STUB_SIGNAL")) std::raise(std::atoi(signal));
    const char* code = std::getenv("TX_STUB_EXIT");
    return code ? std::atoi(code) : 0;
}
