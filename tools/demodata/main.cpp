// kalvet-demodata N [SEED]: writes N fictional register rows as tab-separated lines to standard
// output, for LOAD DATA; with --columns prints the column list the lines follow.
#include "demo_data.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--columns") == 0) {
        std::cout << kalvet::demo::loadColumnList() << '\n';
        return 0;
    }
    if (argc < 2) {
        std::cerr << "usage: kalvet-demodata N [SEED] | --columns\n";
        return 2;
    }
    const unsigned long long count = std::strtoull(argv[1], nullptr, 10);
    const unsigned long long seed = argc >= 3 ? std::strtoull(argv[2], nullptr, 10) : 1;
    std::ios::sync_with_stdio(false);
    kalvet::demo::writeTsv(std::cout, count, seed);
    return std::cout ? 0 : 1;
}
