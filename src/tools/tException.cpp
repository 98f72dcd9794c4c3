/*
 * Supplies the name and description texts of the exceptions, where the description falls back on
 * the virtual name unless a class overrides it.
 */
#include "tException.h"

tException::tException() = default;
tException::~tException() = default;

tString tException::DoGetName() const
{
    return tString("tException");
}

tString tException::DoGetDescription() const
{
    return DoGetName();
}

tGenericException::tGenericException(const char *description, const char *name)
    : description_(description), name_(name ? name : "Error")
{
}

tGenericException::~tGenericException() = default;

tString tGenericException::DoGetName() const
{
    return name_;
}

tString tGenericException::DoGetDescription() const
{
    return description_;
}

tCleanQuit::tCleanQuit() = default;
tCleanQuit::~tCleanQuit() = default;

// The inherited description calls this override, so it comes out empty too.
tString tCleanQuit::DoGetName() const
{
    return tString();
}
