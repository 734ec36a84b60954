#include "base/utf8_console.h"

CUtf8Console::CUtf8Console() = default;

CUtf8Console::~CUtf8Console() = default;

void CUtf8Console::PutBack() {}
