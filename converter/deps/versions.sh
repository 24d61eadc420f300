# What the converter's dependencies are built from and how (sourced by the build scripts).
# Debian source packages, exact versions (apt-get source NAME=VERSION).
DEB_SOURCES=(zlib=1:1.2.13.dfsg-1 icu=72.1-3+deb12u1 librevenge=0.0.5-3 libmspub=0.1.4-3)
# Same optimisation for both builds; exceptions are needed (libmspub throws on short reads).
NATIVE_FLAGS="-O2 -g0"
WASM_FLAGS="-O3 -g0 -fwasm-exceptions"
# ICU data kept in the module: the alias table and the converters libmspub opens
# (windows-1250 to 1257, 932, 936, 950; the last two extend two IBM tables).
ICU_CONVERTERS=(cnvalias.icu ibm-5346_P100-1998.cnv ibm-5347_P100-1998.cnv ibm-5348_P100-1997.cnv
  ibm-5349_P100-1998.cnv ibm-5350_P100-1998.cnv ibm-9447_P100-2002.cnv ibm-9448_X100-2005.cnv
  ibm-9449_P100-2002.cnv ibm-943_P15A-2003.cnv windows-936-2000.cnv windows-950-2000.cnv
  ibm-1386_P100-2001.cnv ibm-1373_P100-2002.cnv)
