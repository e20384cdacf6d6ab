// Precompiled for every library and test: the standard and Boost headers
// nearly every unit pulls in. Only headers from outside the project belong
// here, so a change of ours never rebuilds it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/signals2/signal.hpp>
