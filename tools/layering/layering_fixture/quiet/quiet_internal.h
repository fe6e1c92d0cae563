/*
 * Declares QuietCount() apart from Quiet(), for code that needs the bare count; quiet.cpp defines
 * it.
 */
#pragma once

int QuietCount();
