/*
 * Defines the shared instance pointer, null until an implementation sets it.
 */
#include "IUser.h"

IUser* IUser::instance = nullptr;
