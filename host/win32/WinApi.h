#pragma once

// The one way our code includes <windows.h>: the Win32 host, the WinMM layer and the Wine driver.
#ifndef STRICT
#define STRICT
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif

#include <windows.h>

#include <commctrl.h>

// The platform's A/W name macro would rename our own MessageBox methods.
#undef MessageBox
