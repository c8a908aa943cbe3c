// Boost.JSON compiled into the agent, instead of linked as a shared library.
#include <boost/json/src.hpp>
