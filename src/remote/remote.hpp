#pragma once

// What the rest of the program uses of PC Remote.
#include "remote/commands.hpp"
#include "remote/config_file.hpp"
#include "remote/injection.hpp"
#include "remote/session.hpp"
