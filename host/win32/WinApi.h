#pragma once

// The one way host/win32 includes the platform's headers.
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
