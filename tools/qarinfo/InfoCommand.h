#pragma once
// Each qarinfo subcommand lives in its own file and registers itself here, so that adding one
// touches no shared list.

#include <CLI/CLI.hpp>

#include <functional>
#include <vector>

struct InfoCommand {
    // Adds the subcommand to app; the callback it installs runs the command and returns the
    // exit status through the given reference.
    std::function<void(CLI::App& app, int& status)> setup;
};

std::vector<InfoCommand>& InfoCommands();

struct InfoCommandRegistrar {
    explicit InfoCommandRegistrar(std::function<void(CLI::App&, int&)> setup)
    {
        InfoCommands().push_back({std::move(setup)});
    }
};
