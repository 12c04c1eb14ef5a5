// csect links HDF5 statically, and HDF5 can load filter plugins with
// dlopen. csect loads no code from outside itself: the link sends HDF5's
// dlopen, dlsym, dlclose and dlerror here (-Wl,--wrap=...), where every
// load is refused, so the C library's static dlopen (which would need the
// C library's shared objects at run time) is never called. HDF5's plugin
// loading is also switched off before its first use (hdf5_storage.cpp); a
// filter that is not HDF5's own then fails to read, with one line.

extern "C" {

void* __wrap_dlopen(const char* /*file*/, int /*mode*/) { return nullptr; }
void* __wrap_dlsym(void* /*handle*/, const char* /*name*/) { return nullptr; }
int __wrap_dlclose(void* /*handle*/) { return -1; }
char* __wrap_dlerror() {
  static char refused[] = "this program loads no code from outside itself";
  return refused;
}

}  // extern "C"
