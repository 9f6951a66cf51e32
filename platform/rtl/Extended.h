#pragma once

// Report geometry and other floating-point quantities that the run-time library calls "extended".
using Extended = double;
