# The Debian packages, one an install component (cpack -G DEB in the build
# folder; scripts/package.sh makes them from a clean checkout):
#   tarvelon        the window, its desktop entry, icons, metainfo, MIME type,
#                   man page and the README
#   tarvelon-batch  the calculation without a window (runs, sweeps, --compare,
#                   --field-png on Qt Gui's offscreen platform), bash completion
#   tarvelon-mpi    tarvelon-batch on many MPI processes
#   python3-tarvelon the module tarvelon for Debian's Python 3 (dist-packages)
# Their library dependencies come from dpkg-shlibdeps; what is loaded at run
# time and no ELF header names is added by hand below.

set(TARVELON_MAINTAINER "Tarvelon developers <tarvelon-dev@example.org>"
    CACHE STRING "The Maintainer of the Debian packages")

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "tarvelon")
set(CPACK_PACKAGE_VENDOR "Tarvelon developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${TARVELON_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL)
foreach(program tarvelon tarvelon-batch tarvelon-mpi)
  if(TARGET ${program})
    list(APPEND CPACK_COMPONENTS_ALL ${program})
  endif()
endforeach()
if(TARGET _tarvelon)
  list(APPEND CPACK_COMPONENTS_ALL python3-tarvelon)
endif()

set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_RELEASE "1")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARVELON_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SOURCE "tarvelon")
set(CPACK_DEBIAN_PACKAGE_SECTION "science")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The window: Qt's xcb and offscreen platforms are in libqt6gui6 (named by
# dpkg-shlibdeps); its fixed layouts want a face of about Tahoma's width
# (forms::WindowFont): DejaVu Sans Condensed of fonts-dejavu-extra, which they
# were made with (with DejaVu Sans alone the captions are cut); Qt's Russian
# buttons and the Wayland platform are recommended.
set(CPACK_DEBIAN_TARVELON_PACKAGE_NAME "tarvelon")
set(CPACK_DEBIAN_TARVELON_PACKAGE_SECTION "science")
set(CPACK_DEBIAN_TARVELON_PACKAGE_DEPENDS "fonts-dejavu-core, fonts-dejavu-extra")
set(CPACK_DEBIAN_TARVELON_PACKAGE_RECOMMENDS "qt6-translations-l10n, qt6-wayland, tarvelon-batch")
set(CPACK_DEBIAN_TARVELON_DESCRIPTION
    "air flow round a suction tube by discrete vortex frames
Tarvelon computes the unsteady, quasi-axisymmetric air flow round a
thick-walled suction tube whose end face may carry a supply-air ring (an air
screen), by the method of discrete vortex frames.
.
This package holds the calculator's window (in Russian): the parameters, the
run, the tube and its vortex rings in 3D, velocities and flow lines, the
velocity map, time averages, capture efficiency, charts, case files and run
states that resume bit for bit.")

# The batch tool: --field-png draws on Qt Gui's offscreen platform (in
# libqt6gui6) with a font it needs at run time.
set(CPACK_DEBIAN_TARVELON-BATCH_PACKAGE_NAME "tarvelon-batch")
set(CPACK_DEBIAN_TARVELON-BATCH_PACKAGE_SECTION "science")
set(CPACK_DEBIAN_TARVELON-BATCH_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_TARVELON-BATCH_DESCRIPTION
    "air flow round a suction tube, without a window
Tarvelon computes the unsteady, quasi-axisymmetric air flow round a
thick-walled suction tube whose end face may carry a supply-air ring (an air
screen), by the method of discrete vortex frames.
.
This package holds tarvelon-batch, the same calculation without a window for
scripted runs: the JSON state, reports, ParaView series, the velocity field
as CSV, VTI or a picture, probe histories, checkpoints, parameter sweeps with
their ensembles and the rank test of two sweeps.")

# The MPI tool: mpirun comes with openmpi-bin.
set(CPACK_DEBIAN_TARVELON-MPI_PACKAGE_NAME "tarvelon-mpi")
set(CPACK_DEBIAN_TARVELON-MPI_PACKAGE_SECTION "science")
set(CPACK_DEBIAN_TARVELON-MPI_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_TARVELON-MPI_PACKAGE_RECOMMENDS "openmpi-bin")
set(CPACK_DEBIAN_TARVELON-MPI_DESCRIPTION
    "air flow round a suction tube, on many MPI processes
Tarvelon computes the unsteady, quasi-axisymmetric air flow round a
thick-walled suction tube whose end face may carry a supply-air ring (an air
screen), by the method of discrete vortex frames.
.
This package holds tarvelon-mpi: tarvelon-batch's runs split step by step
among MPI processes (to the same bits as one process), and sweeps whose runs
are handed out to the processes.")

# The Python module: built for Debian's Python 3.11 (the extension's name
# carries that interpreter's ABI), with NumPy for its arrays.
set(CPACK_DEBIAN_PYTHON3-TARVELON_PACKAGE_NAME "python3-tarvelon")
set(CPACK_DEBIAN_PYTHON3-TARVELON_PACKAGE_SECTION "python")
math(EXPR tarvelon_python_next "${Python3_VERSION_MINOR} + 1")
set(CPACK_DEBIAN_PYTHON3-TARVELON_PACKAGE_DEPENDS
    "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}), python3 (<< ${Python3_VERSION_MAJOR}.${tarvelon_python_next}), python3-numpy")
set(CPACK_DEBIAN_PYTHON3-TARVELON_PACKAGE_SUGGESTS "python3-matplotlib, python3-pandas")
set(CPACK_DEBIAN_PYTHON3-TARVELON_DESCRIPTION
    "air flow round a suction tube, from Python
Tarvelon computes the unsteady, quasi-axisymmetric air flow round a
thick-walled suction tube whose end face may carry a supply-air ring (an air
screen), by the method of discrete vortex frames.
.
This package holds the Python 3 module tarvelon: cases checked as the window
checks them, the model stepped in Python with NumPy arrays in and out (80-bit
reals as numpy.longdouble), velocities, frames, fluxes, the centreline, time
averages, capture figures, checkpoints that resume bit for bit, and the batch
tool's runs, sweeps and convergence studies.")

include(CPack)
