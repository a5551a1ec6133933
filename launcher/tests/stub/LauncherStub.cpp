// Stands in for the main program: appends its arguments after its own name, one per line
// after a count line, to the file named by TX_STUB_RECORD, then exits with TX_STUB_EXIT, or
// is ended by the signal TX_STUB_SIGNAL names.
#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (const char* record = std::getenv("TX_STUB_RECORD")) {
        if (FILE* out = std::fopen(record, "w")) {
            std::fprintf(out, "%d\n", argc - 1);
            for (int i = 1; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
            std::fclose(out);
        }
    }
    if (const char* signal = std::getenv("TX_STUB_SIGNAL")) std::raise(std::atoi(signal));
    const char* code = std::getenv("TX_STUB_EXIT");
    return code ? std::atoi(code) : 0;
}
