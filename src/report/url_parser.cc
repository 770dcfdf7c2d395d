// Boost.URL's compiled part, built into the report library once (its header-only mode).
#include <boost/url/src.hpp>
