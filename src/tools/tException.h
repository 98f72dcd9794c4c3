#ifndef VX_TEXCEPTION_H
#define VX_TEXCEPTION_H

// Exceptions of this system carry a name and a description as text.
// A tCleanQuit that reaches the top level ends the program with status 0;
// any other exception is presented with st_PresentError (name as title,
// description as text) and ends it with status 1.

#include "tString.h"

class tException
{
public:
    tException();
    virtual ~tException();

    tString GetName() const { return DoGetName(); }
    tString GetDescription() const { return DoGetDescription(); }

protected:
    // pure, but has a body returning "tException" for derived classes
    virtual tString DoGetName() const = 0;
    // by default the name
    virtual tString DoGetDescription() const;
};

// A failure with a message: description first, then name ("Error" when
// none or a null name is given).
class tGenericException : public tException
{
public:
    explicit tGenericException(const char *description, const char *name = "Error");
    ~tGenericException() override;

protected:
    tString DoGetName() const override;
    tString DoGetDescription() const override;

private:
    tString description_;
    tString name_;
};

// Ends the program normally; name and description are empty.
class tCleanQuit : public tException
{
public:
    tCleanQuit();
    ~tCleanQuit() override;

protected:
    tString DoGetName() const override;
};

#endif
