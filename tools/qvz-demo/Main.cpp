#include "tools/qvz-demo/DemoOptions.h"
#include "tools/qvz-demo/DemoRun.h"

#include <filesystem>
#include <iostream>

int main(int argc, char** argv) {
    qvz::DemoOptions options;
    std::string message;
    if (int status = qvz::ParseDemoOptions(argc, argv, options, message); status >= 0) {
        (status == 0 ? std::cout : std::cerr) << message;
        return status;
    }
    // Message boxes are captioned with the program's name, as the installer's are.
    const std::string appName =
        argc > 0 ? std::filesystem::path(argv[0]).stem().string() : std::string("qvz-demo");
    return qvz::RunDemo(options, appName, std::cout);
}
