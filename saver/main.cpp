#include <string>
#include <vector>

#include "SaverApp.h"
#include "SaverEntry.h"
#include "Settings.h"

int main(int argc, char** argv) {
    // The show's entry points: the window layer.
    CSaverEntry entry(theSettings);
    CSaverApp app(entry);
    return app.Run(std::vector<std::string>(argv, argv + argc));
}
