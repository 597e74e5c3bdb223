// pallastro: creates the Qt application and the main window, opens
// libapp.so from its own folder and starts the application in it.

#include "runner_main.h"

int main(int argc, char** argv)
{
    runnerMain(argc, argv);
}
