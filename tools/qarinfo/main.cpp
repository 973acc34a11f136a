// qarinfo: describes the engine's data (images, scenes, modules) and renders scene frames.
#include "InfoCommand.h"

#include <iostream>

std::vector<InfoCommand>& InfoCommands()
{
    static std::vector<InfoCommand> commands;
    return commands;
}

int main(int argc, char** argv)
{
    CLI::App app{"qarinfo: describe a scene, image or module of the qar3D engine"};
    app.require_subcommand(1);
    int status = 0;
    for (InfoCommand& c : InfoCommands())
        c.setup(app, status);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    return status;
}
