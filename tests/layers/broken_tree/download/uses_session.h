#pragma once

#include "session/board_session.h"
