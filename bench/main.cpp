// varnel-bench: measurements of Varnel's engine, one line per run,
// "name key=value ...", so runs can be compared side by side with peers.

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/Commands.h"

// Runs the one benchmark named by the first argument and returns that benchmark's result as the
// exit status, or prints the usage text and returns 2 when no name matches.
int main(int argc, char** argv) {
    // With no arguments argv[1] is a null pointer, from which a std::string must not be built.
    if (argc >= 2) {
        std::string command = argv[1];
        // A command gets only its own arguments, so its argv[0] is the first of them and not a
        // program name: "walk /usr --threads 4" arrives here with argc 5 and passes on 3, starting
        // at "/usr". For a bare "walk" the count passed is 0.
        if (command == "walk") return bench::walk(argc - 2, argv + 2);
        if (command == "scan") return bench::scan(argc - 2, argv + 2);
        if (command == "open") return bench::open(argc - 2, argv + 2);
        if (command == "live") return bench::live(argc - 2, argv + 2);
        if (command == "replay") return bench::replay(argc - 2, argv + 2);
        if (command == "stream") return bench::stream(argc - 2, argv + 2);
        if (command == "splice") return bench::splice(argc - 2, argv + 2);
        if (command == "layout") return bench::layout(argc - 2, argv + 2);
        if (command == "search") return bench::search(argc - 2, argv + 2);
        if (command == "largest") return bench::largest(argc - 2, argv + 2);
        if (command == "cleanup") return bench::cleanup(argc - 2, argv + 2);
        if (command == "unused") return bench::unused(argc - 2, argv + 2);
        // The function can't share the command's name, since delete is a C++ keyword.
        if (command == "delete") return bench::deleteTree(argc - 2, argv + 2);
        if (command == "writes") return bench::writes(argc - 2, argv + 2);
        if (command == "helper-scan") return bench::helperScan(argc - 2, argv + 2);
        if (command == "helper-delete") return bench::helperDelete(argc - 2, argv + 2);
    }
    // Reached without a command or with one that matches no name above exactly, case included. The
    // list is kept by hand, so a new command needs a branch above and a line here.
    std::fprintf(stderr,
                 "usage: varnel-bench walk PATH [--threads N]\n"
                 "       varnel-bench scan PATH [--threads N] [--store DIR | --saved] [--summary]\n"
                 "       varnel-bench open INDEX\n"
                 "       varnel-bench live [--folders N] [--files F] [--fanout K] [--runs R]\n"
                 "       varnel-bench replay INDEX N\n"
                 "       varnel-bench splice INDEX FOLDER\n"
                 "       varnel-bench stream PATH [--threads N]\n"
                 "       varnel-bench layout INDEX WIDTH HEIGHT [MIN]\n"
                 "       varnel-bench search INDEX TEXT\n"
                 "       varnel-bench largest INDEX N\n"
                 "       varnel-bench cleanup INDEX [HOME] [--runs N]\n"
                 "       varnel-bench unused [--apps N] | unused INDEX HOME\n"
                 "       varnel-bench delete PATH [--copies]\n"
                 "       varnel-bench writes INDEX [--threads N] [--store DIR]\n"
                 "       varnel-bench helper-scan PATH [--threads N]\n"
                 "       varnel-bench helper-delete PATH [--copies]\n");
    return 2;
}
