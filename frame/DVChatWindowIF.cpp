/*
 * Holds the interface's one out-of-line definition, its defaulted virtual destructor.
 */
#include "DVChatWindowIF.h"

DVChatWindowIF::~DVChatWindowIF() = default;
