#include <string>
#include <vector>

#include "SaverApp.h"
#include "SaverEntry.h"

int main(int argc, char** argv) {
    // The show's entry points: the window layer.
    CSaverEntry entry;
    CSaverApp app(entry);
    return app.Run(std::vector<std::string>(argv, argv + argc));
}
