/* Reads a stream's metadata and length through libvlc, as players do, and
 * prints them as "Key=value" lines (Title, Artist, Album, Date, Duration in
 * milliseconds). VLC_PLUGIN_PATH names the plugin's folder.
 *   meta_check FILE */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <vlc/vlc.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const char* const args[] = {"--no-video", "--quiet"};
  libvlc_instance_t* vlc = libvlc_new(2, args);
  if (vlc == NULL) return 1;
  libvlc_media_t* media = libvlc_media_new_path(vlc, argv[1]);
  if (media == NULL) return 1;
  if (libvlc_media_parse_with_options(media, libvlc_media_parse_local, 10000) != 0) return 1;
  libvlc_media_parsed_status_t status;
  for (int tries = 0; tries < 1000; ++tries) {
    status = libvlc_media_get_parsed_status(media);
    if (status != 0) break;
    struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, NULL);
  }
  if (status != libvlc_media_parsed_status_done) return 1;
  static const struct {
    const char* name;
    libvlc_meta_t meta;
  } kFields[] = {{"Title", libvlc_meta_Title},
                 {"Artist", libvlc_meta_Artist},
                 {"Album", libvlc_meta_Album},
                 {"Date", libvlc_meta_Date}};
  for (size_t i = 0; i < sizeof kFields / sizeof kFields[0]; ++i) {
    char* value = libvlc_media_get_meta(media, kFields[i].meta);
    if (value != NULL) printf("%s=%s\n", kFields[i].name, value);
    free(value);
  }
  printf("Duration=%lld\n", (long long)libvlc_media_get_duration(media));
  libvlc_media_release(media);
  libvlc_release(vlc);
  return 0;
}
