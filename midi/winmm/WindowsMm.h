#pragma once

// The platform's MIDI headers, behind the project's one <windows.h> wrapper.
#include "host/win32/WinApi.h"

#include <mmsystem.h>
