#include <string>
#include <vector>

#include "PlaceholderEntry.h"
#include "SaverApp.h"

int main(int argc, char** argv) {
    // The show's entry points: the window layer's entry takes this line's place.
    CPlaceholderEntry entry;
    CSaverApp app(entry);
    return app.Run(std::vector<std::string>(argv, argv + argc));
}
