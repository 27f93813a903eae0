// Kept for the tests that still include the window stand-in by its old place.
#pragma once

#include "support/RecordingWindow.h"
