#include "ChatLog.h"

Q_LOGGING_CATEGORY(chatLog, "drovane.chat")
