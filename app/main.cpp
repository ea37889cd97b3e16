// Entry point of the effect pad: the one application object, then wWinMain.
#include "app/CMoodApp.h"
#include "app/WinMain.h"

#include <clocale>

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    CMoodApp app;
    return wWinMain(app, nullptr, CommandLineOf(argc, argv));
}
