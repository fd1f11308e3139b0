"""Builds the ruvo package: libruvo from this checkout (through CMake) and the
pybind11 extension on its public header, with the library shipped inside the
package and found through an $ORIGIN run path.

The checkout is the folder above this one; RUVO_SOURCE_DIR names another.
RUVO_BUILD_JOBS sets the build's parallel jobs (default 2)."""

import os
import re
import shutil
import subprocess
import sysconfig
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
SOURCE_DIR = Path(os.environ.get("RUVO_SOURCE_DIR", HERE.parent)).resolve()
LIBRARY_NAME = "libruvo.so.1"

# The codec's arithmetic must not be contracted or reordered; the extension
# is built like every other target.
FORBIDDEN_FLAGS = ("-ffast-math", "-Ofast", "-funsafe-math-optimizations",
                   "-fassociative-math", "-freciprocal-math", "-ffp-contract=fast")


def project_version():
    cmake_lists = SOURCE_DIR / "CMakeLists.txt"
    if not cmake_lists.is_file() or not (SOURCE_DIR / "include" / "ruvo" / "ruvo.h").is_file():
        raise SystemExit(f"ruvo: no Ruvo checkout at {SOURCE_DIR} (set RUVO_SOURCE_DIR)")
    # The header defines the version; CMakeLists.txt reads it from there too.
    header = (SOURCE_DIR / "include" / "ruvo" / "ruvo.h").read_text()
    parts = [re.search(rf"#define RUVO_VERSION_{part} (\d+)", header)
             for part in ("MAJOR", "MINOR", "PATCH")]
    if not all(parts):
        raise SystemExit("ruvo: no RUVO_VERSION_MAJOR/MINOR/PATCH in include/ruvo/ruvo.h")
    return ".".join(match.group(1) for match in parts)


def check_flags():
    for name in ("CFLAGS", "CXXFLAGS", "LDFLAGS"):
        for value in (os.environ.get(name, ""), sysconfig.get_config_var(name) or ""):
            for flag in FORBIDDEN_FLAGS:
                if flag in value.split():
                    raise SystemExit(f"ruvo: {flag} in {name} would change the codec's arithmetic")


class BuildWithLibrary(build_ext):
    """Builds libruvo with CMake first, links the extension to it and copies it
    next to the extension."""

    def run(self):
        check_flags()
        build_dir = SOURCE_DIR / "build" / "python-lib"
        jobs = os.environ.get("RUVO_BUILD_JOBS", "2")
        subprocess.check_call(["cmake", "-S", str(SOURCE_DIR), "-B", str(build_dir),
                               "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DRUVO_TESTS=OFF"])
        subprocess.check_call(["cmake", "--build", str(build_dir), "-j", jobs, "--target", "ruvo"])
        library = build_dir / LIBRARY_NAME
        for ext in self.extensions:
            ext.extra_objects.append(str(library))
        super().run()
        package_dir = Path(self.get_ext_fullpath("ruvo._native")).parent
        package_dir.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(library.resolve(), package_dir / LIBRARY_NAME)


def native_extension():
    import pybind11
    import numpy

    sources = sorted(str(p.relative_to(HERE)) for p in (HERE / "src").glob("*.cc"))
    return Extension(
        "ruvo._native",
        sources=sources,
        include_dirs=[str(SOURCE_DIR / "include"), pybind11.get_include(), numpy.get_include()],
        language="c++",
        define_macros=[("_FILE_OFFSET_BITS", "64")],
        extra_compile_args=["-std=c++17", "-O3", "-ffp-contract=off", "-fno-fast-math",
                            "-fvisibility=hidden", "-Wall", "-Wextra"],
        extra_link_args=["-Wl,-rpath,$ORIGIN"],
    )


setup(
    name="ruvo",
    version=project_version(),
    description="Read and write Ruvo lossless audio streams as numpy arrays",
    packages=["ruvo", "ruvo.batch"],
    package_data={"ruvo": ["*.pyi", "py.typed"]},
    ext_modules=[native_extension()],
    cmdclass={"build_ext": BuildWithLibrary},
    python_requires=">=3.9",
    install_requires=["numpy"],
    zip_safe=False,
)
