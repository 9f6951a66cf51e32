#pragma once

#include "platform/rtl/Exceptions.h"

// Errors raised by the class-library shapes (lists, streams, components, type information).
KILNAR_EXCEPTION_CLASS(EListError, Exception)
KILNAR_EXCEPTION_CLASS(EStringListError, Exception)
KILNAR_EXCEPTION_CLASS(EStreamError, Exception)
KILNAR_EXCEPTION_CLASS(EFileStreamError, EStreamError)
KILNAR_EXCEPTION_CLASS(EFCreateError, EFileStreamError)
KILNAR_EXCEPTION_CLASS(EFOpenError, EFileStreamError)
KILNAR_EXCEPTION_CLASS(EFilerError, EStreamError)
KILNAR_EXCEPTION_CLASS(EReadError, EFilerError)
KILNAR_EXCEPTION_CLASS(EWriteError, EFilerError)
KILNAR_EXCEPTION_CLASS(EClassNotFound, EFilerError)
KILNAR_EXCEPTION_CLASS(EComponentError, Exception)
KILNAR_EXCEPTION_CLASS(EPropertyError, Exception)
KILNAR_EXCEPTION_CLASS(EPropertyConvertError, Exception)
