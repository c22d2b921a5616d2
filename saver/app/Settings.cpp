/*
 * Defines the single process-wide settings object that the header declares.
 */
#include "Settings.h"

Settings theSettings;
